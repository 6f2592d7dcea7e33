#include "app/LocalEventMonitor.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

namespace ledgerly {

LocalEventMonitor::LocalEventMonitor(Qt::MouseButtons buttons, Handler handler, QObject* parent)
    : QObject(parent)
    , m_buttons(buttons)
    , m_handler(std::move(handler))
{}

LocalEventMonitor::~LocalEventMonitor()
{
    stop();
}

void LocalEventMonitor::start()
{
    if (m_running)
        return;
    QCoreApplication::instance()->installEventFilter(this);
    m_running = true;
}

void LocalEventMonitor::stop()
{
    if (!m_running)
        return;
    QCoreApplication::instance()->removeEventFilter(this);
    m_running = false;
}

bool LocalEventMonitor::eventFilter(QObject* watched, QEvent* event)
{
    // A press reaches the window first and then each widget under it; the window's turn stands for the click.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow()) {
        auto* press = static_cast<QMouseEvent*>(event);
        if (m_buttons.testFlag(press->button()))
            return !m_handler(press);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ledgerly
