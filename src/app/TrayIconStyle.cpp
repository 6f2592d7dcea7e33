#include "app/TrayIconStyle.h"

#include "app/TrayIconEngine.h"
#include "views/theme/Colour.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <algorithm>
#include <vector>

namespace ledgerly {

namespace {

// The outline of both cupcakes: the contrast the white one needs on a light panel.
const QColor Outline(0x2B, 0x14, 0x20);

// How long a tray takes to give a new icon its place: the panel is read after that.
constexpr int PlacingMs = 1000;
// The place taken for an icon that was clicked where its host keeps its geometry to itself.
constexpr int PointedIcon = 24;

} // namespace

TrayIconStyle::TrayIconStyle(QSystemTrayIcon* icon)
    : QObject(icon)
    , m_icon(icon)
{
    Q_ASSERT(icon);
    apply(guess(QGuiApplication::palette(), qEnvironmentVariable("XDG_CURRENT_DESKTOP")));
    qApp->installEventFilter(this);
    // A StatusNotifierItem host tells nothing of where the icon is, but a click on it leaves the pointer there.
    connect(icon, &QSystemTrayIcon::activated, this, [this] {
        const QRect place = m_icon->geometry();
        if (place.isEmpty() && QGuiApplication::platformName() == QLatin1String("xcb"))
            readPanel(
                QRect(QCursor::pos() - QPoint(PointedIcon / 2, PointedIcon / 2), QSize(PointedIcon, PointedIcon)));
        else
            refresh();
    });
    QTimer::singleShot(PlacingMs, this, &TrayIconStyle::refresh);
}

void TrayIconStyle::refresh()
{
    readPanel(m_icon->geometry());
}

void TrayIconStyle::readPanel(const QRect& place)
{
    if (const std::optional<QColor> colour = panelAround(place))
        apply(toneOf(*colour));
    else
        apply(guess(QGuiApplication::palette(), qEnvironmentVariable("XDG_CURRENT_DESKTOP")));
}

bool TrayIconStyle::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
        refresh();
    return QObject::eventFilter(watched, event);
}

void TrayIconStyle::apply(Panel panel)
{
    // Setting the icon again makes tray hosts fetch and redraw it: only when it changes.
    if (m_applied && panel == m_panel)
        return;
    m_panel = panel;
    m_applied = true;
    m_icon->setIcon(icon(panel));
}

TrayIconStyle::Panel TrayIconStyle::toneOf(const QColor& panel)
{
    const double onWhite = Colour::contrastRatio(Qt::white, panel);
    const double onOutline = Colour::contrastRatio(Outline, panel);
    return onOutline > onWhite ? Panel::Light : Panel::Dark;
}

TrayIconStyle::Panel TrayIconStyle::guess(const QPalette& palette, const QString& currentDesktop)
{
    const QStringList desktops = currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (desktops.contains(QStringLiteral("GNOME"), Qt::CaseInsensitive))
        return Panel::Dark;
    return toneOf(palette.color(QPalette::Active, QPalette::Window));
}

std::optional<QColor> TrayIconStyle::panelAround(const QImage& grabbed, int margin)
{
    if (grabbed.isNull() || margin <= 0 || grabbed.width() <= 2 * margin || grabbed.height() <= 2 * margin)
        return std::nullopt;
    // Sorted by lightness, the median is the panel even where a neighbouring icon reaches into the band.
    std::vector<QColor> band;
    for (int y = 0; y < grabbed.height(); ++y) {
        const bool edgeRow = y < margin || y >= grabbed.height() - margin;
        for (int x = 0; x < grabbed.width(); ++x) {
            if (edgeRow || x < margin || x >= grabbed.width() - margin)
                band.push_back(grabbed.pixelColor(x, y));
        }
    }
    const auto middle = band.begin() + static_cast<std::ptrdiff_t>(band.size() / 2);
    std::nth_element(band.begin(), middle, band.end(),
                     [](const QColor& a, const QColor& b) { return a.lightnessF() < b.lightnessF(); });
    return *middle;
}

std::optional<QColor> TrayIconStyle::panelAround(const QRect& place)
{
    constexpr int Margin = 2;
    QScreen* screen = place.isEmpty() ? nullptr : QGuiApplication::screenAt(place.center());
    if (!screen)
        return std::nullopt;
    const QRect grown = place.adjusted(-Margin, -Margin, Margin, Margin).intersected(screen->geometry());
    const QPoint offset = grown.topLeft() - screen->geometry().topLeft();
    const QImage grabbed = screen->grabWindow(0, offset.x(), offset.y(), grown.width(), grown.height()).toImage();
    // The grab is in device pixels; the band is scaled with it.
    return panelAround(grabbed, qMax(1, qRound(Margin * screen->devicePixelRatio())));
}

QString TrayIconStyle::imageName(Panel panel)
{
    return panel == Panel::Light ? QStringLiteral("Cupcake Dark") : QStringLiteral("Cupcake White");
}

QIcon TrayIconStyle::icon(Panel panel)
{
    // Pixmaps at fixed sizes and no icon name: an icon with a name would go to StatusNotifierItem hosts as a
    // theme icon name they cannot find, and one without sizes as a single small pixmap they stretch.
    return QIcon(new TrayIconEngine(imageName(panel), pixmapSizes()));
}

QList<int> TrayIconStyle::pixmapSizes()
{
    return {LEDGERLY_TRAY_ICON_SIZES};
}

} // namespace ledgerly
