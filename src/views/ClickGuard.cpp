#include "views/ClickGuard.h"

#include "core/Clock.h"

#include <QApplication>
#include <QLineF>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWidget>
#include <algorithm>

namespace ledgerly {

ClickGuard::ClickGuard(QWidget* guarded, const Clock& clock)
    : QObject(guarded)
    , m_guarded(guarded)
    , m_clock(&clock)
{
    setObjectName(QStringLiteral("clickGuard"));
    // Mouse events go straight to the widget under the pointer: only the application sees them all first.
    qApp->installEventFilter(this);
}

void ClickGuard::arm()
{
    const QDateTime now = m_clock->currentDateTime();
    const int interval = QApplication::doubleClickInterval();
    if (!m_lastReleaseAt.isValid() || m_lastReleaseAt.msecsTo(now) >= interval)
        return;
    m_armedAt = m_lastRelease;
    m_armedUntil = now.addMSecs(interval);
}

bool ClickGuard::isArmed() const
{
    return m_armedUntil.isValid() && m_clock->currentDateTime() < m_armedUntil;
}

bool ClickGuard::guards(QObject* watched) const
{
    auto* widget = qobject_cast<QWidget*>(watched);
    return widget && (widget == m_guarded || m_guarded->isAncestorOf(widget));
}

bool ClickGuard::isNear(const QPointF& position) const
{
    // As far as a double-click may stray, and never less than a drag's start.
    const QStyleHints* hints = QGuiApplication::styleHints();
    const int reach = std::max(hints->mouseDoubleClickDistance(), hints->startDragDistance());
    return QLineF(position, m_armedAt).length() <= reach;
}

bool ClickGuard::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::MouseButtonRelease)
        return false;
    if (!guards(watched))
        return false;
    const QPointF position = static_cast<QMouseEvent*>(event)->globalPosition();
    if (isArmed() && isNear(position))
        return true;
    if (type == QEvent::MouseButtonRelease) {
        m_lastRelease = position;
        m_lastReleaseAt = m_clock->currentDateTime();
    }
    return false;
}

} // namespace ledgerly
