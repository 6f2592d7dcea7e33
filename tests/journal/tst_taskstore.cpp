#include "TestEnvironment.h"
#include "TestServices.h"
#include "core/Clock.h"
#include "integrations/IntegrationStore.h"
#include "journal/AlertContext.h"
#include "journal/EntryContext.h"
#include "journal/EntryStore.h"
#include "journal/EventData.h"
#include "journal/Task.h"
#include "journal/TaskList.h"
#include "journal/TaskStore.h"
#include "platform/ClientConfig.h"

#include <QLocale>
#include <QPointer>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <memory>

using namespace ledgerly;
using ledgerly::test::TestServices;

namespace {

const QDate Today(2026, 3, 5);

QDateTime local(QDate date, QTime time)
{
    return QDateTime(date, time, Qt::LocalTime);
}

QStringList texts(const TaskList* list)
{
    QStringList result;
    for (const Task* task : list->items())
        result << task->text().value_or(QString());
    return result;
}

} // namespace

// The shown day, its title and the cache of day lists (this executable runs under several TZ values).
class TestTaskStore final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void init()
    {
        m_clock = std::make_unique<ManualClock>(local(Today, QTime(10, 0)));
        m_dir = std::make_unique<QTemporaryDir>();
        m_path = m_dir->filePath(QStringLiteral("Ledgerly.sqlite"));
        // Saved entries: today's out of order, one yesterday late in the evening.
        {
            EntryStore seed(QStringLiteral("Ledgerly"), m_path);
            QVERIFY(seed.load().isSuccess());
            const auto entry = [&seed](const QString& text, QDateTime date) {
                Task* task = seed.context()->insertTask();
                task->setId(QUuid::createUuid());
                task->setText(text);
                task->setDate(date);
            };
            entry(QStringLiteral("Afternoon"), local(Today, QTime(15, 0)));
            entry(QStringLiteral("Morning"), local(Today, QTime(8, 0)));
            entry(QStringLiteral("Night"), local(Today, QTime(23, 59)));
            entry(QStringLiteral("Yesterday late"), local(Today.addDays(-1), QTime(23, 30)));
            QVERIFY(seed.context()->save().isSuccess());
        }
        m_container = std::make_unique<EntryStore>(QStringLiteral("Ledgerly"), m_path);
        QVERIFY(m_container->load().isSuccess());
        m_integrations = std::make_unique<IntegrationStore>(ClientConfig(), m_services.services());
    }
    void cleanup()
    {
        m_integrations.reset();
        m_container.reset();
        m_dir.reset();
        m_clock.reset();
    }

    void launchShowsToday()
    {
        TaskStore store(m_container->context(), m_integrations.get(), *m_clock, DayKey::today(*m_clock));
        QObject::connect(&store, &TaskStore::pullFailed, &m_alert, &AlertContext::setMessage);
        QCOMPARE(store.date(), DayKey(Today));
        QCOMPARE(store.dayTitle(), QStringLiteral("Today"));
        QCOMPARE(texts(store.taskList()), (QStringList{"Morning", "Afternoon", "Night"}));
    }

    void dayTitle_data()
    {
        QTest::addColumn<QDateTime>("shown");
        QTest::addColumn<QString>("title");
        QTest::newRow("today, any hour") << local(Today, QTime(23, 59, 59)) << QStringLiteral("Today");
        QTest::newRow("yesterday, first second")
            << local(Today.addDays(-1), QTime(0, 0)) << QStringLiteral("Yesterday");
        QTest::newRow("yesterday, last second")
            << local(Today.addDays(-1), QTime(23, 59, 59)) << QStringLiteral("Yesterday");
        // The key's own date, not the date its UTC instant has locally.
        QTest::newRow("earlier day") << local(Today.addDays(-2), QTime(0, 5))
                                     << QStringLiteral("Tuesday, 3 March 2026");
        QTest::newRow("tomorrow") << local(Today.addDays(1), QTime(12, 0)) << QStringLiteral("Friday, 6 March 2026");
        QTest::newRow("a year back") << local(QDate(2025, 3, 5), QTime(12, 0))
                                     << QStringLiteral("Wednesday, 5 March 2025");
    }
    void dayTitle()
    {
        QFETCH(QDateTime, shown);
        QFETCH(QString, title);
        TaskStore store(m_container->context(), m_integrations.get(), *m_clock, DayKey::today(*m_clock));
        QObject::connect(&store, &TaskStore::pullFailed, &m_alert, &AlertContext::setMessage);
        store.changeDate(dayStart(shown));
        QCOMPARE(store.dayTitle(), title);
    }

    void titleFollowsTheClockPastMidnight()
    {
        ManualClock* manual = m_clock.get();
        manual->set(local(Today, QTime(23, 59, 59)));
        TaskStore store(m_container->context(), m_integrations.get(), *m_clock, DayKey::today(*m_clock));
        QObject::connect(&store, &TaskStore::pullFailed, &m_alert, &AlertContext::setMessage);
        QCOMPARE(store.dayTitle(), QStringLiteral("Today"));
        manual->advanceSecs(1);
        QCOMPARE(store.dayTitle(), QStringLiteral("Yesterday"));
        manual->advanceSecs(24 * 3600);
        QCOMPARE(store.dayTitle(), QStringLiteral("Thursday, 5 March 2026"));
    }

    void aDayIsFetchedOnce()
    {
        TaskStore store(m_container->context(), m_integrations.get(), *m_clock, DayKey::today(*m_clock));
        QObject::connect(&store, &TaskStore::pullFailed, &m_alert, &AlertContext::setMessage);
        const DayKey yesterday = yesterdayStart(*m_clock);
        store.changeDate(dayStart(local(yesterday.date(), QTime(9, 0))));
        TaskList* list = store.taskList();
        QCOMPARE(texts(list), QStringList{"Yesterday late"});

        // A row that appears in the file behind the store's back is not seen: the day is not fetched again.
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("behind"));
            db.setDatabaseName(m_path);
            QVERIFY(db.open());
            QSqlQuery insert(db);
            insert.prepare(QStringLiteral("INSERT INTO task (id, date, day, text) VALUES (:id, :date, :day, :text)"));
            insert.bindValue(QStringLiteral(":id"), QUuid::createUuid().toString(QUuid::WithoutBraces));
            insert.bindValue(QStringLiteral(":date"), local(yesterday.date(), QTime(10, 0)).toMSecsSinceEpoch());
            insert.bindValue(QStringLiteral(":day"), yesterday.stored().toMSecsSinceEpoch());
            insert.bindValue(QStringLiteral(":text"), QStringLiteral("Sneaked in"));
            QVERIFY(insert.exec());
        }
        QSqlDatabase::removeDatabase(QStringLiteral("behind"));

        QSignalSpy dateChanged(&store, &TaskStore::dateChanged);
        QSignalSpy listChanged(&store, &TaskStore::taskListChanged);
        store.changeDate(dayStart(local(yesterday.date(), QTime(17, 0))));
        QCOMPARE(store.date(), yesterday);
        QCOMPARE(store.taskList(), list);
        QCOMPARE(dateChanged.size(), 0);
        QCOMPARE(listChanged.size(), 0);

        // Once another day is shown, the unchanged list is freed and the day read again when it comes back.
        const QPointer<TaskList> released(list);
        store.changeDate(DayKey::today(*m_clock));
        QCOMPARE(listChanged.size(), 1);
        QVERIFY(!released);
        store.changeDate(yesterday);
        QCOMPARE(texts(store.taskList()), (QStringList{"Sneaked in", "Yesterday late"}));
    }

    void hiddenDaysAreReleasedUnlessUnsaved()
    {
        EntryContext* context = m_container->context();
        TaskStore store(context, m_integrations.get(), *m_clock, DayKey::today(*m_clock));
        QObject::connect(&store, &TaskStore::pullFailed, &m_alert, &AlertContext::setMessage);
        const DayKey yesterday = yesterdayStart(*m_clock);
        const DayKey today = DayKey::today(*m_clock);
        const auto snapshot = [](const TaskList* list) {
            QStringList rows;
            for (const Task* task : list->items())
                rows << task->id().toString() + task->date().toString(Qt::ISODateWithMs) +
                            task->text().value_or(QStringLiteral("-")) +
                            (task->binned() ? QStringLiteral("b") : QString());
            return rows;
        };
        const QStringList todayAsSaved = snapshot(store.taskList());

        // A released day is read back exactly as it was.
        QPointer<TaskList> todayList(store.taskList());
        store.changeDate(yesterday);
        QVERIFY(!todayList);
        store.changeDate(today);
        QCOMPARE(snapshot(store.taskList()), todayAsSaved);

        // An edit not yet saved keeps the day's list (and the edit) while another day is shown.
        todayList = store.taskList();
        todayList->items().first()->setText(QStringLiteral("Edited"));
        todayList->items().last()->setBinned(true);
        store.changeDate(yesterday);
        QVERIFY(todayList);
        store.changeDate(today.addDays(-30));
        QVERIFY(todayList);
        store.changeDate(today);
        QCOMPARE(store.taskList(), todayList.data());
        QCOMPARE(texts(todayList), (QStringList{"Edited", "Afternoon", "Night"}));

        // Saved, it goes like any other and comes back with the edits from the file.
        QVERIFY(context->save().isSuccess());
        store.changeDate(yesterday);
        QVERIFY(!todayList);
        store.changeDate(today);
        QCOMPARE(texts(store.taskList()), (QStringList{"Edited", "Afternoon", "Night"}));
        QVERIFY(store.taskList()->items().last()->binned());
        QVERIFY(!context->hasChanges());
    }

    void unsavedEntriesSurviveDaySwitching()
    {
        TaskStore store(m_container->context(), m_integrations.get(), *m_clock, DayKey::today(*m_clock));
        QObject::connect(&store, &TaskStore::pullFailed, &m_alert, &AlertContext::setMessage);
        TaskList* today = store.taskList();
        EventData unsaved = handAddedEvent(store.date(), QStringLiteral("Unsaved"));
        unsaved.date = today->makeRoomAfter(-1, store.date(), m_clock->currentDateTime()); // added at the end
        today->add({unsaved}, m_container->context());
        QTRY_COMPARE(today->items().size(), 4);
        today->items().first()->setBinned(true);

        store.changeDate(yesterdayStart(*m_clock));
        QCOMPARE(texts(store.taskList()), QStringList{"Yesterday late"});
        store.changeDate(DayKey::today(*m_clock).addDays(-30));
        QVERIFY(store.taskList()->items().isEmpty());
        store.changeDate(DayKey::today(*m_clock));
        QCOMPARE(store.taskList(), today);
        QCOMPARE(texts(today), (QStringList{"Morning", "Afternoon", "Night", "Unsaved"}));
        QVERIFY(today->items().first()->binned());
        QVERIFY(m_container->context()->hasChanges());
    }

    void changeNoticeComesOnlyFromTheShownList()
    {
        TaskStore store(m_container->context(), m_integrations.get(), *m_clock, DayKey::today(*m_clock));
        QObject::connect(&store, &TaskStore::pullFailed, &m_alert, &AlertContext::setMessage);
        store.changeDate(yesterdayStart(*m_clock));
        TaskList* yesterday = store.taskList();
        TaskList* today = store.taskListOf(DayKey::today(*m_clock)); // a day not shown

        QSignalSpy changed(&store, &TaskStore::changed);
        today->add({handAddedEvent(DayKey::today(*m_clock), QStringLiteral("Elsewhere"))}, m_container->context());
        QTRY_COMPARE(today->items().size(), 4);
        QCOMPARE(changed.size(), 0);

        yesterday->add({handAddedEvent(yesterdayStart(*m_clock), QStringLiteral("Shown"))}, m_container->context());
        QTRY_COMPARE(changed.size(), 1);
        yesterday->remove({yesterday->items().first()}, m_container->context());
        QTRY_COMPARE(changed.size(), 2);

        store.sendChangeNotice();
        QCOMPARE(changed.size(), 3);
    }

    void failedFetchGivesAnEmptyDay()
    {
        TaskStore store(m_container->context(), m_integrations.get(), *m_clock, DayKey::today(*m_clock));
        QObject::connect(&store, &TaskStore::pullFailed, &m_alert, &AlertContext::setMessage);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("break"));
            db.setDatabaseName(m_path);
            QVERIFY(db.open());
            QVERIFY(QSqlQuery(db).exec(QStringLiteral("ALTER TABLE task RENAME TO gone")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("break"));
        store.changeDate(yesterdayStart(*m_clock));
        QVERIFY(store.taskList()->items().isEmpty());
        QCOMPARE(store.dayTitle(), QStringLiteral("Yesterday"));
        store.changeDate(DayKey::today(*m_clock));
        QCOMPARE(store.taskList()->items().size(), 3); // fetched before the failure, kept
    }

private:
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
    std::unique_ptr<EntryStore> m_container;
    AlertContext m_alert;
    TestServices m_services;
    std::unique_ptr<IntegrationStore> m_integrations;
};

LEDGERLY_TEST_MAIN(TestTaskStore)
#include "tst_taskstore.moc"
