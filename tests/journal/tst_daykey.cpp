#include "TestEnvironment.h"
#include "core/Clock.h"
#include "journal/DayKey.h"
#include "journal/EntryContext.h"
#include "journal/EntryStore.h"
#include "journal/EventData.h"
#include "journal/Task.h"
#include "journal/TaskList.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

using namespace ledgerly;

// Day keys are local calendar dates whatever the time zone (this executable runs under several TZ values).
class TestDayKey final : public QObject
{
    Q_OBJECT
private Q_SLOTS:

    void dayStartIsTheLocalDate_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QTime>("time");
        QTest::newRow("just after midnight") << QDate(2026, 3, 5) << QTime(0, 30);
        QTest::newRow("first second") << QDate(2026, 3, 5) << QTime(0, 0, 0);
        QTest::newRow("late evening") << QDate(2026, 3, 5) << QTime(22, 0);
        QTest::newRow("last second") << QDate(2026, 3, 5) << QTime(23, 59, 59);
        QTest::newRow("leap day") << QDate(2028, 2, 29) << QTime(12, 0);
        QTest::newRow("new year's eve") << QDate(2025, 12, 31) << QTime(23, 30);
        QTest::newRow("spring forward (US)") << QDate(2026, 3, 8) << QTime(3, 30);
        QTest::newRow("fall back (US)") << QDate(2026, 11, 1) << QTime(1, 30);
    }
    void dayStartIsTheLocalDate()
    {
        QFETCH(QDate, date);
        QFETCH(QTime, time);
        const QDateTime moment(date, time, Qt::LocalTime);
        const DayKey key = dayStart(moment);

        QCOMPARE(key.date(), date);
        // Stored in the established form: 00:00:00 UTC of the local date.
        QCOMPARE(key.stored(), QDateTime(date, QTime(0, 0), Qt::UTC));
        QCOMPARE(DayKey::fromStored(key.stored()), key);
        // A key is its own day, east and west of UTC alike.
        QCOMPARE(dayStart(key), key);
        QVERIFY(key.localStart() <= moment);
        QVERIFY(moment < key.localEnd());
        QCOMPARE(key.localStart().toLocalTime().date(), date);
        QCOMPARE(dayStart(key.localStart()), key);
        QCOMPARE(dayStart(key.localEnd()), key.addDays(1));
    }

    void todayAndYesterday_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QDate>("yesterday");
        const auto local = [](QDate date, QTime time) { return QDateTime(date, time, Qt::LocalTime); };
        QTest::newRow("1 March, start") << local({2026, 3, 1}, {0, 0}) << QDate(2026, 3, 1) << QDate(2026, 2, 28);
        QTest::newRow("1 March, end") << local({2026, 3, 1}, {23, 59, 59}) << QDate(2026, 3, 1) << QDate(2026, 2, 28);
        QTest::newRow("leap year") << local({2028, 3, 1}, {9, 0}) << QDate(2028, 3, 1) << QDate(2028, 2, 29);
        QTest::newRow("new year") << local({2027, 1, 1}, {0, 15}) << QDate(2027, 1, 1) << QDate(2026, 12, 31);
        // Given as UTC: in zones far from UTC this is another local date, and the keys must follow it.
        const QDateTime utc(QDate(2026, 3, 5), QTime(12, 0), Qt::UTC);
        QTest::newRow("noon UTC") << utc << utc.toLocalTime().date() << utc.toLocalTime().date().addDays(-1);
    }
    void todayAndYesterday()
    {
        QFETCH(QDateTime, now);
        QFETCH(QDate, today);
        QFETCH(QDate, yesterday);
        const ManualClock clock(now);
        QCOMPARE(DayKey::today(clock).date(), today);
        QCOMPARE(yesterdayStart(clock).date(), yesterday);
        QCOMPARE(yesterdayStart(clock).stored(), QDateTime(yesterday, QTime(0, 0), Qt::UTC));
    }

    // An entry added by hand to a shown day is that day's entry, stored under 00:00 UTC of its date.
    void handAddedEntryBelongsToTheShownDay_data()
    {
        QTest::addColumn<QDate>("shown");
        QTest::newRow("ordinary day") << QDate(2026, 3, 5);
        QTest::newRow("spring forward (US)") << QDate(2026, 3, 8);
        QTest::newRow("leap day") << QDate(2028, 2, 29);
    }
    void handAddedEntryBelongsToTheShownDay()
    {
        QFETCH(QDate, shown);
        const DayKey key(shown);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Ledgerly.sqlite"));
        {
            EntryStore container(QStringLiteral("Ledgerly"), path);
            QVERIFY(container.load().isSuccess());
            TaskList list;
            const EventData event = handAddedEvent(key, QStringLiteral("New task"));
            QVERIFY(!event.label);
            list.add({event}, container.context());
            QTRY_COMPARE(list.items().size(), 1);
            QCOMPARE(list.items().first()->day(), key);
            QCOMPARE(list.items().first()->date(), key.localStart());
            QVERIFY(container.context()->save().isSuccess());
        }
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY(query.exec(QStringLiteral("SELECT day FROM task")));
            QVERIFY(query.next());
            QCOMPARE(query.value(0).toLongLong(), QDateTime(shown, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch());
        }
        QSqlDatabase::removeDatabase(QStringLiteral("check"));

        EntryStore reopened(QStringLiteral("Ledgerly"), path);
        QVERIFY(reopened.load().isSuccess());
        const Result<QList<Task*>> fetched = reopened.context()->fetchTasks(key);
        QVERIFY(fetched.isSuccess());
        QCOMPARE(fetched.value().size(), 1);
        QCOMPARE(fetched.value().first()->text(), std::optional<QString>(QStringLiteral("New task")));
        QVERIFY(reopened.context()->fetchTasks(key.addDays(-1)).value().isEmpty());
        QVERIFY(reopened.context()->fetchTasks(key.addDays(1)).value().isEmpty());
    }
};

LEDGERLY_TEST_MAIN(TestDayKey)
#include "tst_daykey.moc"
