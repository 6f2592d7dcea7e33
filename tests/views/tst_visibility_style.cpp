/*
 * Checks that VisibilityStyle::apply hides a button in a row without moving its neighbours or
 * letting clicks reach it, then restores its frame and clickability.
 */
#include "TestEnvironment.h"
#include "views/VisibilityStyle.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalSpy>

using namespace ledgerly;

class VisibilityStyleTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void hiddenKeepsItsPlace()
    {
        QWidget window;
        auto* row = new QHBoxLayout(&window);
        auto* first = new QPushButton(QStringLiteral("first"));
        auto* middle = new QPushButton(QStringLiteral("middle"));
        auto* last = new QPushButton(QStringLiteral("last"));
        row->addWidget(first);
        row->addWidget(middle);
        row->addWidget(last);
        window.resize(400, 60);
        window.show();
        // Frames are captured only after the window is exposed, because the layout may not have
        // assigned final geometry before then.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect firstFrame = first->geometry();
        const QRect middleFrame = middle->geometry();
        const QRect lastFrame = last->geometry();
        QSignalSpy clicks(middle, &QPushButton::clicked);

        VisibilityStyle::apply(middle, true);
        // Forces the layout to recompute now, so the comparisons see any reflow the hide would
        // cause rather than stale frames.
        window.layout()->activate();
        QVERIFY(!middle->isVisible());
        QCOMPARE(first->geometry(), firstFrame);
        QCOMPARE(last->geometry(), lastFrame);
        // Not hit-tested: a click on its place reaches nothing.
        QVERIFY(window.childAt(middleFrame.center()) != middle);
        QTest::mouseClick(&window, Qt::LeftButton, {}, middleFrame.center());
        // A zero count shows the click at the old centre never reached the hidden button.
        QCOMPARE(clicks.count(), 0);

        VisibilityStyle::apply(middle, false);
        window.layout()->activate();
        QVERIFY(middle->isVisible());
        QCOMPARE(middle->geometry(), middleFrame);
        QCOMPARE(last->geometry(), lastFrame);
        // After the restore, a direct click raises the spy count from 0 to 1.
        QTest::mouseClick(middle, Qt::LeftButton);
        QCOMPARE(clicks.count(), 1);
    }
};

LEDGERLY_GUI_TEST_MAIN(VisibilityStyleTest)
#include "tst_visibility_style.moc"
