#include "app/GlobalEventMonitor.h"

#include <QGuiApplication>

namespace ledgerly {

GlobalEventMonitor::GlobalEventMonitor(Handler handler, QObject* parent)
    : QObject(parent)
    , m_handler(std::move(handler))
{}

GlobalEventMonitor::~GlobalEventMonitor()
{
    stop();
}

void GlobalEventMonitor::start()
{
    if (m_connection)
        return;
    m_connection =
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state != Qt::ApplicationActive)
                m_handler();
        });
}

void GlobalEventMonitor::stop()
{
    disconnect(m_connection);
    m_connection = {};
}

} // namespace ledgerly
