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
};

LEDGERLY_TEST_MAIN(PopoverPlacementTest)
#include "tst_popoverplacement.moc"
