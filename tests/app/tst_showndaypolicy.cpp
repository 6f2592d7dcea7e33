#include "TestEnvironment.h"
#include "TestServices.h"
#include "app/ShownDayPolicy.h"
#include "core/Clock.h"
#include "integrations/IntegrationStore.h"
#include "journal/EntryStore.h"
#include "journal/TaskStore.h"
#include "platform/ClientConfig.h"

#include <QSignalSpy>
#include <QTemporaryDir>

using namespace ledgerly;

namespace {

const QDate Day(2026, 3, 5);

} // namespace

// The day the popover opens on: "today" moves along past midnight, and a long close brings today back.
class TestShownDayPolicy final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void opening_data()
    {
        QTest::addColumn<int>("shown");      // the day shown when the popover closed, from Day
        QTest::addColumn<int>("closedSecs"); // closed at 23:55 on Day
        QTest::addColumn<int>("shownAfter");
        QTest::addColumn<int>("todayAfter");
        QTest::newRow("same day, today stays") << 0 << 60 << 0 << 0;
        QTest::newRow("same day, an older day stays") << -1 << 4 * 60 << -1 << 0;
        QTest::newRow("past midnight, today's list moves along") << 0 << 10 * 60 << 1 << 1;
        QTest::newRow("past midnight, an older day stays") << -1 << 10 * 60 << -1 << 1;
        QTest::newRow("a second over ten minutes shows today") << -1 << 10 * 60 + 1 << 1 << 1;
        QTest::newRow("hours later shows today") << -3 << 13 * 60 * 60 << 1 << 1;
    }
    void opening()
    {
        QFETCH(int, shown);
        QFETCH(int, closedSecs);
        QFETCH(int, shownAfter);
        QFETCH(int, todayAfter);
        ManualClock clock(QDateTime(Day, QTime(23, 55), Qt::LocalTime));
        QTemporaryDir dir;
        EntryStore entries(QStringLiteral("Ledgerly"), dir.filePath(QStringLiteral("Ledgerly.sqlite")));
        QVERIFY(entries.load().isSuccess());
        test::TestServices services;
        IntegrationStore integrations(ClientConfig(), services.services());
        TaskStore tasks(entries.context(), &integrations, clock, DayKey(Day));
        ShownDayPolicy policy(tasks, clock, DayKey(Day));

        tasks.changeDate(DayKey(Day.addDays(shown)));
        policy.popoverClosed();
        clock.advanceSecs(closedSecs);
        QSignalSpy changed(&tasks, &TaskStore::changed);
        policy.popoverOpening();
        QCOMPARE(tasks.date(), DayKey(Day.addDays(shownAfter)));
        QCOMPARE(policy.today(), DayKey(Day.addDays(todayAfter)));
        if (shownAfter == todayAfter)
            QCOMPARE(tasks.dayTitle(), QStringLiteral("Today"));
        // A day that stays shown while "today" moves is told so: its title changes.
        if (shownAfter == shown && todayAfter != 0)
            QVERIFY(changed.count() >= 1);
    }
};

LEDGERLY_GUI_TEST_MAIN(TestShownDayPolicy)
#include "tst_showndaypolicy.moc"
