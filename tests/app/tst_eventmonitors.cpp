#include "TestEnvironment.h"
#include "app/GlobalEventMonitor.h"
#include "app/LocalEventMonitor.h"

#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>

using namespace ledgerly;

class EventMonitorsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void localMonitorSeesPressesOnlyWhileRunning()
    {
        QPushButton window(QStringLiteral("inside"));
        window.resize(100, 40);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy clicked(&window, &QPushButton::clicked);

        int seen = 0;
        LocalEventMonitor monitor(Qt::LeftButton | Qt::RightButton, [&seen](QMouseEvent*) {
            ++seen;
            return true; // delivered unchanged
        });
        monitor.stop(); // stopping a monitor that never ran does nothing
        QTest::mouseClick(&window, Qt::LeftButton);
        QCOMPARE(seen, 0);

        monitor.start();
        QTest::mouseClick(&window, Qt::LeftButton);
        QTest::mouseClick(&window, Qt::RightButton);
        QTest::mouseClick(&window, Qt::MiddleButton);
        QCOMPARE(seen, 2);
        QCOMPARE(clicked.count(), 2); // the press went on to the button

        monitor.stop();
        QTest::mouseClick(&window, Qt::LeftButton);
        QCOMPARE(seen, 2);
    }

    void localMonitorCanSwallowAPress()
    {
        QPushButton window(QStringLiteral("inside"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy clicked(&window, &QPushButton::clicked);
        LocalEventMonitor monitor(Qt::LeftButton, [](QMouseEvent*) { return false; });
        monitor.start();
        QTest::mouseClick(&window, Qt::LeftButton);
        QCOMPARE(clicked.count(), 0);
    }

    void globalMonitorSeesDeactivationOnlyWhileRunning()
    {
        int seen = 0;
        GlobalEventMonitor monitor([&seen] { ++seen; });
        // What the platform reports when the user clicks into another application.
        const auto deactivate = [] { Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive); };
        deactivate();
        QCOMPARE(seen, 0);
        monitor.start();
        QVERIFY(monitor.isRunning());
        Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        QCOMPARE(seen, 0);
        deactivate();
        QCOMPARE(seen, 1);
        monitor.stop();
        deactivate();
        QCOMPARE(seen, 1);
    }
};

LEDGERLY_GUI_TEST_MAIN(EventMonitorsTest)
#include "tst_eventmonitors.moc"
