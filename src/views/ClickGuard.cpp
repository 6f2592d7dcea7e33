#include "views/ClickGuard.h"

#include "core/Clock.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace ledgerly {

ClickGuard::ClickGuard(QWidget* guarded, const Clock& clock)
    : QObject(guarded)
    , m_guarded(guarded)
    , m_clock(&clock)
{
    setObjectName(QStringLiteral("clickGuard"));
}

void ClickGuard::arm()
{
    m_until = m_clock->currentDateTime().addMSecs(QApplication::doubleClickInterval());
    // Mouse events go straight to the widget under the pointer: only the application sees them all first.
    // The filter stays only while armed.
    qApp->removeEventFilter(this);
    qApp->installEventFilter(this);
}

bool ClickGuard::isArmed() const
{
    return m_until.isValid() && m_clock->currentDateTime() < m_until;
}

bool ClickGuard::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::MouseButtonRelease)
        return false;
    if (!isArmed()) {
        qApp->removeEventFilter(this);
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    return widget && (widget == m_guarded || m_guarded->isAncestorOf(widget));
}

} // namespace ledgerly
