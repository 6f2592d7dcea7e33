#include "app/TrayWatcher.h"

#include <QSystemTrayIcon>

namespace ledgerly {

namespace {

// Often enough that an icon follows a panel's start at once to the eye; the question is one cheap round trip.
constexpr int CheckIntervalMs = 1000;

} // namespace

TrayWatcher::TrayWatcher(QObject* parent)
    : QObject(parent)
{
    m_timer.setInterval(CheckIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &TrayWatcher::check);
}

void TrayWatcher::start()
{
    m_timer.start();
}

void TrayWatcher::check()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_timer.stop();
    Q_EMIT trayAvailable();
}

} // namespace ledgerly
