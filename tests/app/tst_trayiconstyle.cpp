#include "app/TrayIconStyle.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QSystemTrayIcon>
#include <QTest>

using namespace ledgerly;
using Panel = TrayIconStyle::Panel;

namespace {

QPalette paletteWithWindow(const QColor& window)
{
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    return palette;
}

// The share of the slot's rows and columns the picture reaches into.
QSizeF coverage(const QImage& image)
{
    QRect drawn;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > 0)
                drawn |= QRect(x, y, 1, 1);
    return {double(drawn.width()) / image.width(), double(drawn.height()) / image.height()};
}

qreal darkest(const QImage& image)
{
    qreal lightness = 1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() == 255)
                lightness = qMin(lightness, image.pixelColor(x, y).lightnessF());
    return lightness;
}

} // namespace

class TrayIconStyleTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        qunsetenv("XDG_CURRENT_DESKTOP");
        QApplication::setPalette(paletteWithWindow(QColor(0xEF, 0xEF, 0xEF)));
    }

    void variantForThePanel_data()
    {
        QTest::addColumn<QColor>("panel");
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<Panel>("expected");
        QTest::newRow("light palette") << QColor(0xEF, 0xEF, 0xEF) << QString() << Panel::Light;
        QTest::newRow("white palette, Xfce") << QColor(Qt::white) << QStringLiteral("XFCE") << Panel::Light;
        QTest::newRow("grey panel") << QColor(0xDC, 0xDA, 0xD5) << QString() << Panel::Light;
        QTest::newRow("dark palette, Plasma") << QColor(0x31, 0x36, 0x3B) << QStringLiteral("KDE") << Panel::Dark;
        QTest::newRow("plum") << QColor(0x3C, 0x12, 0x2C) << QString() << Panel::Dark;
        // GNOME's top bar is dark under a light theme too.
        QTest::newRow("GNOME, light palette")
            << QColor(0xFA, 0xFA, 0xFA) << QStringLiteral("ubuntu:GNOME") << Panel::Dark;
    }
    void variantForThePanel()
    {
        QFETCH(QColor, panel);
        QFETCH(QString, desktop);
        QFETCH(Panel, expected);
        QCOMPARE(TrayIconStyle::guess(paletteWithWindow(panel), desktop), expected);
    }

    // The light variant is the dark-outlined cupcake; both fill the slot at every size, at 1x and 2x alike, and
    // carry no name a StatusNotifierItem host would look up in its icon theme.
    void iconsFillTheirSlots()
    {
        for (const Panel panel : {Panel::Light, Panel::Dark}) {
            const QIcon icon = TrayIconStyle::icon(panel);
            QVERIFY(icon.name().isEmpty());
            QList<QSize> sizes = icon.availableSizes();
            for (const int size : {16, 22, 24, 32, 44, 48, 64})
                QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));
            // Between the sizes drawn, the next larger is scaled down; past the largest, nothing is scaled up.
            QCOMPARE(icon.pixmap(QSize(40, 40)).size(), QSize(40, 40));
            QCOMPARE(icon.pixmap(QSize(256, 256)).size(), QSize(128, 128));
            for (const int size : {22, 44}) {
                const QImage image = icon.pixmap(QSize(size, size)).toImage();
                QCOMPARE(image.size(), QSize(size, size));
                const QSizeF share = coverage(image);
                QVERIFY2(share.width() >= 0.85 && share.height() >= 0.85,
                         qPrintable(QStringLiteral("%1 x %2").arg(share.width()).arg(share.height())));
            }
        }
        const QImage light = TrayIconStyle::icon(Panel::Light).pixmap(QSize(44, 44)).toImage();
        const QImage dark = TrayIconStyle::icon(Panel::Dark).pixmap(QSize(44, 44)).toImage();
        QVERIFY(darkest(light) < 0.2);
        QVERIFY(darkest(dark) > darkest(light));
    }

    // The panel read off the screen: the band around the icon, even with a neighbour's icon reaching into it.
    void panelAroundTheIcon()
    {
        constexpr int Margin = 2;
        QImage grabbed(28, 28, QImage::Format_RGB32);
        grabbed.fill(QColor(0xF6, 0xF5, 0xF4));
        QPainter painter(&grabbed);
        painter.fillRect(QRect(Margin, Margin, 24, 24), Qt::white);
        painter.fillRect(QRect(26, 0, 2, 28), Qt::black); // the next icon
        painter.end();
        QCOMPARE(TrayIconStyle::panelAround(grabbed, Margin), QColor(0xF6, 0xF5, 0xF4));
        QCOMPARE(TrayIconStyle::toneOf(*TrayIconStyle::panelAround(grabbed, Margin)), Panel::Light);

        QVERIFY(!TrayIconStyle::panelAround(QImage(), Margin));
        QVERIFY(!TrayIconStyle::panelAround(grabbed, 14));
    }

    // The icon follows the desktop: a switch to a dark theme gives the white cupcake.
    void followsThePalette()
    {
        QSystemTrayIcon tray;
        auto* style = new TrayIconStyle(&tray);
        QCOMPARE(style->panel(), Panel::Light);
        QVERIFY(!tray.icon().isNull());
        const qint64 before = tray.icon().cacheKey();

        QApplication::setPalette(paletteWithWindow(QColor(0x2A, 0x2A, 0x2A)));
        QCOMPARE(style->panel(), Panel::Dark);
        QVERIFY(tray.icon().cacheKey() != before);
    }
};

QTEST_MAIN(TrayIconStyleTest)
#include "tst_trayiconstyle.moc"
