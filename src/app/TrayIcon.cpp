#include "app/TrayIcon.h"

#include "app/TrayIconStyle.h"
#include "app/TrayWatcher.h"
#include "core/Clock.h"

#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>

namespace ledgerly {

TrayIcon::TrayIcon(const Clock& clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_icon(new QSystemTrayIcon(this))
    , m_menu(std::make_unique<QMenu>())
{
    new TrayIconStyle(m_icon);
    m_icon->setToolTip(tr("Ledgerly"));
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick)
            return;
        if (m_closedByIconClick && m_closedByDeactivationAt.msecsTo(m_clock.currentDateTime()) < ClickGuardMs) {
            m_closedByIconClick = false;
            return;
        }
        Q_EMIT toggleRequested();
    });
    m_menu->addAction(tr("Open Ledgerly"), this, &TrayIcon::openRequested);
    m_menu->addSeparator();
    m_menu->addAction(tr("Quit Ledgerly"), this, &TrayIcon::quitRequested);
    m_icon->setContextMenu(m_menu.get());
}

TrayIcon::~TrayIcon() = default;

QRect TrayIcon::geometry() const
{
    return m_icon->geometry();
}

void TrayIcon::show()
{
    m_icon->show();
}

bool TrayIcon::showIfATrayIs(bool hasDisplay)
{
    const bool tray = !hasDisplay || QSystemTrayIcon::isSystemTrayAvailable();
    if (tray)
        show();
    return tray;
}

void TrayIcon::showWhenATrayAppears()
{
    auto* watcher = new TrayWatcher(this);
    connect(watcher, &TrayWatcher::trayAvailable, this, [this] {
        Q_EMIT trayAppeared();
        show();
    });
    watcher->start();
}

void TrayIcon::popoverLostFocus()
{
    const QRect icon = geometry();
    m_closedByIconClick = icon.isEmpty() || icon.contains(QCursor::pos());
    m_closedByDeactivationAt = m_clock.currentDateTime();
}

} // namespace ledgerly
