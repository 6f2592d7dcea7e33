#include "TestEnvironment.h"
#include "app/PopoverPlacement.h"

using namespace ledgerly;

class PopoverPlacementTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void placement_data()
    {
        QTest::addColumn<QRect>("icon");
        QTest::addColumn<QPoint>("cursor");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("expected");

        const QRect screen(0, 24, 1920, 1056); // a 24-pixel panel at the top
        QTest::newRow("under the icon") << QRect(1000, 0, 24, 24) << QPoint() << screen << QRect(712, 24, 600, 500);
        QTest::newRow("icon at the right edge")
            << QRect(1896, 0, 24, 24) << QPoint() << screen << QRect(1320, 24, 600, 500);
        QTest::newRow("icon at the left edge") << QRect(0, 0, 24, 24) << QPoint() << screen << QRect(0, 24, 600, 500);
        QTest::newRow("no icon geometry: at the cursor")
            << QRect() << QPoint(300, 10) << screen << QRect(0, 24, 600, 500);
        const QRect bottomPanel(0, 0, 1920, 1050);
        QTest::newRow("panel at the bottom: above the icon")
            << QRect(1000, 1054, 24, 24) << QPoint() << bottomPanel << QRect(712, 550, 600, 500);
        QTest::newRow("second screen") << QRect(2920, 0, 24, 24) << QPoint() << QRect(1920, 24, 1280, 1000)
                                       << QRect(2600, 24, 600, 500);
        QTest::newRow("screen smaller than the popover")
            << QRect(100, 0, 24, 24) << QPoint() << QRect(0, 0, 400, 300) << QRect(0, 0, 600, 500);
    }

    void placement()
    {
        QFETCH(QRect, icon);
        QFETCH(QPoint, cursor);
        QFETCH(QRect, available);
        QFETCH(QRect, expected);
        QCOMPARE(popoverGeometry(QSize(600, 500), icon, cursor, available), expected);
    }

    // What a StatusNotifierItem host or a Wayland session leaves out: no icon geometry, no cursor, no screen.
    void fallbacks_data()
    {
        QTest::addColumn<QRect>("icon");
        QTest::addColumn<bool>("cursorKnown");
        QTest::addColumn<QPoint>("cursor");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("expected");

        const QRect screen(0, 24, 1920, 1056);
        QTest::newRow("icon wins over the cursor")
            << QRect(1000, 0, 24, 24) << true << QPoint(10, 10) << screen << QRect(712, 24, 600, 500);
        QTest::newRow("cursor in the middle of the screen")
            << QRect() << true << QPoint(960, 300) << screen << QRect(660, 301, 600, 500);
        QTest::newRow("cursor beyond the screen's right edge")
            << QRect() << true << QPoint(2500, 5) << screen << QRect(1320, 24, 600, 500);
        QTest::newRow("nothing known: top right of the screen")
            << QRect() << false << QPoint() << screen << QRect(1320, 25, 600, 500);
        QTest::newRow("no screen area: under the cursor, unclamped")
            << QRect() << true << QPoint(100, 5) << QRect() << QRect(-200, 6, 600, 500);
        QTest::newRow("nothing at all: still a rectangle of the size")
            << QRect() << false << QPoint() << QRect() << QRect(-301, 1, 600, 500);
    }

    void fallbacks()
    {
        QFETCH(QRect, icon);
        QFETCH(bool, cursorKnown);
        QFETCH(QPoint, cursor);
        QFETCH(QRect, available);
        QFETCH(QRect, expected);
        const std::optional<QPoint> maybeCursor = cursorKnown ? std::optional(cursor) : std::nullopt;
        QCOMPARE(popoverGeometry(QSize(600, 500), icon, maybeCursor, available), expected);
    }
};

LEDGERLY_TEST_MAIN(PopoverPlacementTest)
#include "tst_popoverplacement.moc"
