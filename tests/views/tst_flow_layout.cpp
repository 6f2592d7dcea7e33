#include "TestEnvironment.h"
#include "views/FlowLayout.h"
#include "views/WrapperContext.h"

#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWidget>

using namespace ledgerly;

class FlowLayoutTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The placement rule on its own: item sizes already include their padding, the last item ends the run.
    void placement_data()
    {
        QTest::addColumn<double>("available");
        QTest::addColumn<QList<QSizeF>>("sizes");
        QTest::addColumn<QList<QPointF>>("expected");

        QTest::newRow("three fit on one line")
            << 100.0 << QList<QSizeF>{{30, 10}, {30, 10}, {30, 10}} << QList<QPointF>{{0, 0}, {30, 0}, {60, 0}};
        QTest::newRow("a fourth item wraps with the indent")
            << 100.0 << QList<QSizeF>{{30, 10}, {30, 10}, {30, 10}, {20, 12}}
            << QList<QPointF>{{0, 0}, {30, 0}, {60, 0}, {20, 12}};
        QTest::newRow("ending exactly at the edge stays")
            << 100.0 << QList<QSizeF>{{40, 10}, {60, 10}} << QList<QPointF>{{0, 0}, {40, 0}};
        QTest::newRow("widths are rounded up before they advance")
            << 100.0 << QList<QSizeF>{{10.2, 10}, {10, 10}} << QList<QPointF>{{0, 0}, {11, 0}};
        QTest::newRow("a rounded-up width can overflow")
            << 100.0 << QList<QSizeF>{{10.2, 10}, {89.1, 14}} << QList<QPointF>{{0, 0}, {20, 14}};
        QTest::newRow("a first item wider than the line starts a new one")
            << 100.0 << QList<QSizeF>{{120, 15}, {30, 10}} << QList<QPointF>{{20, 15}, {20, 25}};
        QTest::newRow("the step is the wrapping item's own height")
            << 100.0 << QList<QSizeF>{{60, 30}, {50, 10}} << QList<QPointF>{{0, 0}, {20, 10}};
        QTest::newRow("the indent counts on the next line")
            << 100.0 << QList<QSizeF>{{30, 10}, {30, 10}, {30, 10}, {70, 10}, {20, 10}}
            << QList<QPointF>{{0, 0}, {30, 0}, {60, 0}, {20, 10}, {20, 20}};
        QTest::newRow("a single last item") << 100.0 << QList<QSizeF>{{40, 10}} << QList<QPointF>{{0, 0}};
        QTest::newRow("a single last item wider than the line")
            << 100.0 << QList<QSizeF>{{120, 15}} << QList<QPointF>{{20, 15}};
    }

    void placement()
    {
        QFETCH(double, available);
        QFETCH(QList<QSizeF>, sizes);
        QFETCH(QList<QPointF>, expected);

        WrapperContext context(available);
        // The last item resets both offsets, so a second pass over the same context repeats the first.
        for (int pass = 0; pass < 2; ++pass) {
            QList<QPointF> placed;
            for (qsizetype i = 0; i < sizes.size(); ++i)
                placed << context.place(sizes.at(i), i == sizes.size() - 1);
            QCOMPARE(placed, expected);
            QCOMPARE(context.width(), 0.0);
            QCOMPARE(context.height(), 0.0);
        }
    }

    void runningOffsets()
    {
        // Between items the context holds where the next one goes; the width is read at every item.
        double available = 100;
        WrapperContext context([&available] { return available; });
        QCOMPARE(context.leadingOffset({30, 10}, false), 0.0);
        QCOMPARE(context.width(), 30.0);
        QCOMPARE(context.topOffset(false), 0.0);
        available = 50;
        QCOMPARE(context.leadingOffset({30, 12}, false), 20.0);
        QCOMPARE(context.width(), 50.0);
        QCOMPARE(context.height(), 12.0);
        QCOMPARE(context.topOffset(false), 12.0);
    }

    void wideRunWrapsInAWidget()
    {
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* owner = new QWidget;
        auto* flow = new FlowLayout(owner);
        QList<QWidget*> items;
        for (int i = 0; i < 6; ++i) {
            auto* item = new QWidget;
            item->setFixedSize(60, 20);
            flow->addWidget(item);
            items << item;
        }
        column->addWidget(owner);
        auto* below = new QWidget;
        below->setFixedHeight(10);
        column->addWidget(below);
        column->addStretch();
        QSignalSpy measured(flow, &FlowLayout::totalHeightChanged);

        window.resize(200, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // Each item is 62 x 22 with its padding: three fit in 200, the fourth and the sixth start new lines
        // 20 points in, each a line lower.
        const QList<QPoint> expected = {{1, 1}, {63, 1}, {125, 1}, {21, 23}, {83, 23}, {21, 45}};
        for (int i = 0; i < items.size(); ++i)
            QCOMPARE(items.at(i)->pos(), expected.at(i));
        QCOMPARE(flow->heightForWidth(200), 66);
        QTRY_COMPARE(flow->totalHeight(), 66);
        QCOMPARE(measured.count(), 1);
        QTRY_COMPARE(owner->height(), 66);
        QTRY_COMPARE(below->y(), 66);

        // Wider: everything fits on one line and the owner shrinks to it.
        window.resize(400, 300);
        QTRY_COMPARE(owner->height(), 22);
        QCOMPARE(items.last()->pos(), QPoint(311, 1));
    }
};

LEDGERLY_GUI_TEST_MAIN(FlowLayoutTest)
#include "tst_flow_layout.moc"
