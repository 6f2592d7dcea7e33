#include "TestEnvironment.h"
#include "app/TrayIcon.h"
#include "core/Clock.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>

using namespace ledgerly;

// What a click on the tray icon and its menu ask for, and the guard that swallows the click that closed the popover.
class TestTrayIcon final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void clicks_data()
    {
        QTest::addColumn<QSystemTrayIcon::ActivationReason>("reason");
        QTest::addColumn<int>("toggles");
        QTest::newRow("click") << QSystemTrayIcon::Trigger << 1;
        QTest::newRow("double click") << QSystemTrayIcon::DoubleClick << 1;
        QTest::newRow("context menu") << QSystemTrayIcon::Context << 0;
        QTest::newRow("middle click") << QSystemTrayIcon::MiddleClick << 0;
    }
    void clicks()
    {
        QFETCH(QSystemTrayIcon::ActivationReason, reason);
        QFETCH(int, toggles);
        ManualClock clock(QDateTime::currentDateTime());
        TrayIcon icon(clock);
        QSignalSpy toggled(&icon, &TrayIcon::toggleRequested);
        Q_EMIT icon.systemTrayIcon()->activated(reason);
        QCOMPARE(toggled.count(), toggles);
    }

    void clickGuard_data()
    {
        QTest::addColumn<int>("laterMs");
        QTest::addColumn<bool>("toggles");
        QTest::newRow("the same click") << 0 << false;
        QTest::newRow("just within") << int(TrayIcon::ClickGuardMs - 1) << false;
        QTest::newRow("just after") << int(TrayIcon::ClickGuardMs) << true;
        QTest::newRow("much later") << 60'000 << true;
    }
    void clickGuard()
    {
        QFETCH(int, laterMs);
        QFETCH(bool, toggles);
        ManualClock clock(QDateTime::currentDateTime());
        TrayIcon icon(clock);
        QSignalSpy toggled(&icon, &TrayIcon::toggleRequested);
        // Offscreen the icon has no place, so the focus is taken to have gone to it.
        icon.popoverLostFocus();
        clock.advanceMSecs(laterMs);
        Q_EMIT icon.systemTrayIcon()->activated(QSystemTrayIcon::Trigger);
        QCOMPARE(toggled.count(), toggles ? 1 : 0);
        // Only that one click is swallowed.
        Q_EMIT icon.systemTrayIcon()->activated(QSystemTrayIcon::Trigger);
        QCOMPARE(toggled.count(), toggles ? 2 : 1);
    }

    void menu()
    {
        ManualClock clock(QDateTime::currentDateTime());
        TrayIcon icon(clock);
        QSignalSpy opened(&icon, &TrayIcon::openRequested);
        QSignalSpy quit(&icon, &TrayIcon::quitRequested);
        QStringList texts;
        for (QAction* action : icon.systemTrayIcon()->contextMenu()->actions()) {
            texts << action->text();
            action->trigger();
        }
        QCOMPARE(texts, (QStringList{"Open Ledgerly", QString(), "Quit Ledgerly"}));
        QCOMPARE(opened.count(), 1);
        QCOMPARE(quit.count(), 1);
    }
};

LEDGERLY_GUI_TEST_MAIN(TestTrayIcon)
#include "tst_trayicon.moc"
