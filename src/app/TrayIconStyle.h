#pragma once

#include <QColor>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

class QImage;
class QPalette;
class QScreen;
class QSystemTrayIcon;

namespace ledgerly {

// The tray icon's picture for the panel it sits on: the white cupcake on dark panels, the dark-outlined one on
// light panels, where white nearly vanishes. Tray hosts ask for fixed sizes (StatusNotifierItem hosts pick from
// a list of pixmaps sent over D-Bus), so the icon carries a pixmap for each size a panel uses at 1x and 2x.
//
// An instance keeps one tray icon suited to its panel: a guess at first, then the panel's colour read off the
// screen once the icon has a place there (XEmbed trays on X11), and again when the desktop's palette changes.
class TrayIconStyle final : public QObject
{
    Q_OBJECT
public:
    enum class Panel
    {
        Dark,
        Light
    };

    // Styles `icon` from now on; a child of it.
    explicit TrayIconStyle(QSystemTrayIcon* icon);

    Panel panel() const { return m_panel; }
    // Looks at the panel again (the icon has just been shown or clicked).
    void refresh();

    // The tone of a panel of that colour: whichever cupcake stands out more against it.
    static Panel toneOf(const QColor& panel);
    // Where nothing of the panel can be seen (StatusNotifierItem hosts, Wayland): GNOME's top bar is dark
    // whatever the theme; elsewhere panels follow the desktop's palette.
    static Panel guess(const QPalette& palette, const QString& currentDesktop);

    // The panel's colour around an icon, read off the screen: the median of a band `margin` pixels wide just
    // outside the icon, in an image grabbed of the icon's rectangle grown by that margin. Empty where nothing can
    // be read (an icon whose place is unknown, a screen that cannot be grabbed).
    static std::optional<QColor> panelAround(const QImage& grabbed, int margin);
    static std::optional<QColor> panelAround(const QRect& iconOnScreen);

    static QString imageName(Panel panel);
    static QIcon icon(Panel panel);
    // The square sizes, in pixels, the icon holds a pixmap for.
    static QList<int> pixmapSizes();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void readPanel(const QRect& iconOnScreen);
    void apply(Panel panel);

    QSystemTrayIcon* m_icon;
    Panel m_panel = Panel::Dark;
    bool m_applied = false;
};

} // namespace ledgerly
