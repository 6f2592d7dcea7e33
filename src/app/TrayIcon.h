#pragma once

#include <QDateTime>
#include <QObject>
#include <QRect>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace ledgerly {

class Clock;

// The icon in the tray, its menu, and what a click on it does. A click on the icon first takes the focus from
// an open popover, which closes it; that same click must not open it again, so it is swallowed.
class TrayIcon final : public QObject
{
    Q_OBJECT
public:
    // How long after the popover closed by losing the focus a click on the icon counts as the same click.
    static constexpr qint64 ClickGuardMs = 500;

    explicit TrayIcon(const Clock& clock, QObject* parent = nullptr);
    ~TrayIcon() override;

    QSystemTrayIcon* systemTrayIcon() const { return m_icon; }
    // Where the icon is; empty where the desktop does not say.
    QRect geometry() const;
    void show();
    // Shows the icon where there is a tray, and where nothing is shown at all (offscreen platforms have no tray,
    // and nothing to show): false when there is a display without a tray.
    bool showIfATrayIs(bool hasDisplay);
    // Where there is no tray yet: asks now and then, and once one appears emits trayAppeared and shows the icon.
    void showWhenATrayAppears();

    // The popover closed on losing the focus. When the focus went to the icon (or the desktop does not say where
    // the icon is), the click on it that follows at once is the one that closed it.
    void popoverLostFocus();

Q_SIGNALS:
    // A click (or double click) that should open or close the popover.
    void toggleRequested();
    // The menu's "Open Ledgerly" and "Quit Ledgerly".
    void openRequested();
    void quitRequested();
    void trayAppeared();

private:
    const Clock& m_clock;
    QSystemTrayIcon* m_icon = nullptr;
    std::unique_ptr<QMenu> m_menu;
    QDateTime m_closedByDeactivationAt;
    bool m_closedByIconClick = false;
};

} // namespace ledgerly
