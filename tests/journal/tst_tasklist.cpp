#include "TestEnvironment.h"
#include "journal/EntryContext.h"
#include "journal/EntryStore.h"
#include "journal/EventData.h"
#include "journal/ReportReader.h"
#include "journal/Task.h"
#include "journal/TaskList.h"

#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <memory>
#include <thread>

using namespace ledgerly;

namespace {

const QDateTime Noon(QDate(2026, 3, 5), QTime(12, 0), Qt::LocalTime);

// "label:text" makes a labelled event, plain "text" one without a label, "label|meeting:text" one of a meeting.
QList<EventData> events(const QStringList& specs)
{
    QList<EventData> result;
    for (const QString& spec : specs) {
        EventData event;
        const qsizetype colon = spec.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            const QStringList parts = spec.left(colon).split(QLatin1Char('|'));
            event.label = parts.first();
            if (parts.size() > 1)
                event.meeting = parts.at(1);
        }
        event.text = spec.mid(colon + 1);
        event.date = Noon;
        result << event;
    }
    return result;
}

QStringList texts(const TaskList& list)
{
    QStringList result;
    for (const Task* task : list.items())
        result << task->text().value_or(QStringLiteral("<absent>"));
    return result;
}

} // namespace

class TestTaskList final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_container = std::make_unique<EntryStore>(QStringLiteral("Ledgerly"),
                                                   m_dir->filePath(QStringLiteral("Ledgerly.sqlite")));
        QVERIFY(m_container->load().isSuccess());
    }
    void cleanup()
    {
        m_container.reset();
        m_dir.reset();
    }

    void addSkipsKnownLabels_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<bool>("existingBinned");
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("label already listed")
            << QStringList{"x:First"} << false << QStringList{"x:Again", "y:Other"} << QStringList{"First", "Other"};
        QTest::newRow("label of a binned entry")
            << QStringList{"x:First"} << true << QStringList{"x:Again"} << QStringList{"First"};
        QTest::newRow("no labels, same text")
            << QStringList{"Note"} << false << QStringList{"Note", "Note"} << QStringList{"Note", "Note", "Note"};
        QTest::newRow("same new label twice in one call")
            << QStringList{} << false << QStringList{"x:A", "x:B"} << QStringList{"A", "B"};
        QTest::newRow("order kept") << QStringList{} << false << QStringList{"c:C", "a:A", "B"}
                                    << QStringList{"C", "A", "B"};
    }
    void addSkipsKnownLabels()
    {
        QFETCH(QStringList, existing);
        QFETCH(bool, existingBinned);
        QFETCH(QStringList, added);
        QFETCH(QStringList, expected);
        TaskList list;
        list.add(events(existing), context());
        QTRY_COMPARE(list.items().size(), existing.size());
        for (Task* task : list.items())
            task->setBinned(existingBinned);

        QSignalSpy changed(&list, &TaskList::changed);
        list.add(events(added), context());
        QCOMPARE(list.items().size(), existing.size()); // nothing happens before the main queue runs
        QTRY_COMPARE(texts(list), expected);
        // One update for the whole call, and none when nothing was new.
        QCOMPARE(changed.size(), expected.size() > existing.size() ? 1 : 0);
        for (qsizetype i = existing.size(); i < list.items().size(); ++i) {
            const Task* task = list.items().at(i);
            QVERIFY(!task->id().isNull());
            QVERIFY(!task->binned());
            QCOMPARE(task->date(), Noon);
        }
    }

    // A meeting in two calendars gives one entry, whichever calendar comes first, in one pull or over several
    // (the second add stands for a later pull, after a save and a new reading of the day).
    void addTakesOneEntryPerMeeting_data()
    {
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<QStringList>("second");
        QTest::addColumn<QStringList>("expected");
        const QString google = QStringLiteral("Google(g1)|10h Sync:Attended Sync event");
        const QString zoom = QStringLiteral("Zoom(z1)|10h Sync:Hosted Sync (30 min)");
        const QString outlook = QStringLiteral("Microsoft 365(m1)|10h Sync:Organised Sync");
        QTest::newRow("Google, then Zoom")
            << QStringList{google} << QStringList{zoom} << QStringList{"Attended Sync event"};
        QTest::newRow("Zoom, then Google")
            << QStringList{zoom} << QStringList{google} << QStringList{"Hosted Sync (30 min)"};
        QTest::newRow("Microsoft 365, then the other two")
            << QStringList{outlook} << QStringList{google, zoom} << QStringList{"Organised Sync"};
        QTest::newRow("in one call") << QStringList{} << QStringList{zoom, outlook}
                                     << QStringList{"Hosted Sync (30 min)"};
        QTest::newRow("another meeting at the same time")
            << QStringList{google} << QStringList{"Zoom(z2)|10h Review:Hosted Review (30 min)"}
            << QStringList{"Attended Sync event", "Hosted Review (30 min)"};
        // An entry pulled before meetings had names learns its name when its calendar brings it again.
        QTest::newRow("an older entry learns its meeting")
            << QStringList{"Google(g1):Attended Sync event"} << QStringList{google, zoom}
            << QStringList{"Attended Sync event"};
        QTest::newRow("no meeting, same time and text")
            << QStringList{"Google(g1):Sync"} << QStringList{"Zoom(z1):Sync"} << QStringList{"Sync", "Sync"};
    }
    void addTakesOneEntryPerMeeting()
    {
        QFETCH(QStringList, first);
        QFETCH(QStringList, second);
        QFETCH(QStringList, expected);
        const DayKey day = dayStart(Noon);
        {
            TaskList list;
            list.add(events(first), context());
            QTRY_COMPARE(list.items().size(), first.size());
            QVERIFY(context()->save().isSuccess());
        }
        QVERIFY(context()->release(context()->fetchTasks(day).value()));
        TaskList later(context()->fetchTasks(day).value());
        later.add(events(second), context());
        QTRY_COMPARE(texts(later), expected);
        QVERIFY(context()->save().isSuccess());
        // A third pull of both adds nothing more.
        later.add(events(first + second), context());
        QTest::qWait(0);
        QTRY_COMPARE(texts(later), expected);
    }

    // A store saved before entries named their meetings opens, keeps its entries and takes meetings from then on.
    void aStoreWithoutMeetingsTakesThem()
    {
        const QString path = m_dir->filePath(QStringLiteral("Ledgerly.sqlite"));
        {
            TaskList list;
            list.add(events({"Google(g1):Attended Sync event"}), context());
            QTRY_COMPARE(list.items().size(), 1);
            QVERIFY(context()->save().isSuccess());
        }
        m_container.reset();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("older"));
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QVERIFY(QSqlQuery(db).exec(QStringLiteral("ALTER TABLE task DROP COLUMN meeting")));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("older"));
        m_container = std::make_unique<EntryStore>(QStringLiteral("Ledgerly"), path);
        QVERIFY(m_container->load().isSuccess());
        const DayKey day = dayStart(Noon);
        TaskList list(context()->fetchTasks(day).value());
        list.add(events({"Google(g1)|10h Sync:Attended Sync event", "Zoom(z1)|10h Sync:Hosted Sync"}), context());
        QTRY_COMPARE(list.items().first()->meeting(), std::optional<QString>(QStringLiteral("10h Sync")));
        QCOMPARE(texts(list), QStringList{"Attended Sync event"});
        QVERIFY(context()->save().isSuccess());
    }

    void newEntryTakesTheDayOfItsDate()
    {
        TaskList list;
        EventData late = events({"x:Late"}).first();
        late.date = QDateTime(QDate(2026, 3, 7), QTime(23, 59), Qt::LocalTime);
        list.add({late}, context());
        QTRY_COMPARE(list.items().size(), 1);
        QCOMPARE(list.items().first()->day(), DayKey(QDate(2026, 3, 7)));
        QCOMPARE(list.items().first()->id() == late.id, false); // every entry gets a fresh identity
    }

    void addFromAnotherThreadRunsOnTheMainThread()
    {
        TaskList list;
        std::thread([&list, context = context()] { list.add(events({"a:One", "b:Two"}), context); }).join();
        QTRY_COMPARE(list.items().size(), 2);
        for (const Task* task : list.items())
            QCOMPARE(task->thread(), QThread::currentThread());
    }

    void removeDeletesFromListAndStore()
    {
        TaskList list;
        list.add(events({"x:Keep", "y:Drop", "Plain"}), context());
        QTRY_COMPARE(list.items().size(), 3);
        QVERIFY(context()->save().isSuccess());

        QSignalSpy changed(&list, &TaskList::changed);
        list.remove({list.items().at(1)}, context());
        QCOMPARE(list.items().size(), 3);
        QTRY_COMPARE(texts(list), (QStringList{"Keep", "Plain"}));
        QCOMPARE(changed.size(), 1);
        QVERIFY(context()->hasChanges());

        // The same label can come back once its entry is gone, even before a save.
        list.add(events({"y:Drop again", "x:Keep again"}), context());
        QTRY_COMPARE(texts(list), (QStringList{"Keep", "Plain", "Drop again"}));

        QVERIFY(context()->save().isSuccess());
        const DayKey day = dayStart(Noon);
        m_container = std::make_unique<EntryStore>(QStringLiteral("Ledgerly"),
                                                   m_dir->filePath(QStringLiteral("Ledgerly.sqlite")));
        QVERIFY(m_container->load().isSuccess());
        TaskList reopened(context()->fetchTasks(day).value());
        QCOMPARE(texts(reopened), (QStringList{"Keep", "Plain", "Drop again"}));
    }

    void removeOfAnUnsavedEntry()
    {
        TaskList list;
        list.add(events({"x:Fresh"}), context());
        QTRY_COMPARE(list.items().size(), 1);
        list.remove(list.items(), context());
        QTRY_VERIFY(list.items().isEmpty());
        QVERIFY(!context()->hasChanges());
    }

    // Undoing a deletion gives back the very record, in its place (in the list as in the store), whenever the store
    // was saved around it.
    void reinstateTakesBackADeletion_data()
    {
        QTest::addColumn<bool>("savedBefore");
        QTest::addColumn<bool>("savedBetween");
        QTest::addColumn<QStringList>("reopenedOrder");
        // Entries of the same moment keep the order they were written in.
        QTest::newRow("never saved") << false << false << QStringList{"One", "Two", "Three"};
        QTest::newRow("saved before the deletion") << true << false << QStringList{"One", "Two", "Three"};
        // Its row is gone: it is written anew, after the others of its moment.
        QTest::newRow("deletion saved") << true << true << QStringList{"One", "Three", "Two"};
    }

    void reinstateTakesBackADeletion()
    {
        QFETCH(bool, savedBefore);
        QFETCH(bool, savedBetween);
        QFETCH(QStringList, reopenedOrder);
        TaskList list;
        list.add(events({"a:One", "b:Two", "c:Three"}), context());
        QTRY_COMPARE(list.items().size(), 3);
        Task* two = list.items().at(1);
        two->setText(QStringLiteral("Two"));
        two->setBinned(true);
        if (savedBefore)
            QVERIFY(context()->save().isSuccess());
        const QUuid id = two->id();

        two->setText(QStringLiteral("Two, edited")); // an edit the deletion must not lose
        list.remove({two}, context());
        list.reinstate(two, 1, context()); // queued behind the removal, as a quick undo is
        QTRY_COMPARE(texts(list), (QStringList{"One", "Two, edited", "Three"}));
        if (savedBetween) {
            list.remove({two}, context());
            QTRY_COMPARE(list.items().size(), 2);
            QVERIFY(context()->save().isSuccess());
            list.reinstate(two, 1, context());
            // After the others of its moment, as the store lists it from now on.
            QTRY_COMPARE(texts(list), (QStringList{"One", "Three", "Two, edited"}));
        }
        QVERIFY(!two->isDeleted());
        QVERIFY(context()->hasChanges());
        QVERIFY(context()->save().isSuccess());

        m_container = std::make_unique<EntryStore>(QStringLiteral("Ledgerly"),
                                                   m_dir->filePath(QStringLiteral("Ledgerly.sqlite")));
        QVERIFY(m_container->load().isSuccess());
        TaskList reopened(context()->fetchTasks(dayStart(Noon)).value());
        reopenedOrder.replace(reopenedOrder.indexOf(QStringLiteral("Two")), QStringLiteral("Two, edited"));
        QCOMPARE(texts(reopened), reopenedOrder);
        const Task* back = reopened.items().at(reopenedOrder.indexOf(QStringLiteral("Two, edited")));
        QCOMPARE(back->id(), id);
        QCOMPARE(back->label(), std::optional<QString>(QStringLiteral("b")));
        QVERIFY(back->binned());
        QCOMPARE(back->date(), Noon);

        // Its label is known again: the next pull adds nothing twice.
        QSignalSpy changed(&reopened, &TaskList::changed);
        reopened.add(events({"b:Two", "a:One"}), context());
        QCoreApplication::processEvents();
        QCOMPARE(reopened.items().size(), 3);
        QVERIFY(changed.isEmpty());
    }

    void reinstateMakesAPulledCopyGiveWay()
    {
        TaskList list;
        list.add(events({"a:One", "b:Two"}), context());
        QTRY_COMPARE(list.items().size(), 2);
        Task* one = list.items().at(0);
        one->setText(QStringLiteral("One, reworded"));
        list.remove({one}, context());
        list.add(events({"a:One"}), context()); // a pull while the deletion could still be undone
        QTRY_COMPARE(texts(list), (QStringList{"Two", "One"}));

        list.reinstate(one, 0, context());
        QTRY_COMPARE(texts(list), (QStringList{"One, reworded", "Two"}));
        QVERIFY(context()->save().isSuccess());
        QCOMPARE(texts(TaskList(context()->fetchTasks(dayStart(Noon)).value())), (QStringList{"One, reworded", "Two"}));
    }

    void removeOfAnUnsavedEntryWritesNothing()
    {
        TaskList list;
        list.add(events({"x:Fresh", "y:Kept"}), context());
        QTRY_COMPARE(list.items().size(), 2);
        list.remove({list.items().at(0)}, context());
        QTRY_COMPARE(list.items().size(), 1);
        QVERIFY(context()->save().isSuccess());
        QCOMPARE(texts(TaskList(context()->fetchTasks(dayStart(Noon)).value())), QStringList{"Kept"});
    }

    void count()
    {
        TaskList list;
        list.add(events({"A", "B", "C", "D", "E"}), context());
        QTRY_COMPARE(list.items().size(), 5);
        list.items().at(1)->setBinned(true);
        list.items().at(3)->setBinned(true);
        QCOMPARE(list.count(true), 2);
        QCOMPARE(list.count(false), 3);
        QCOMPARE(TaskList().count(false), 0);
    }

    void summary_data()
    {
        QTest::addColumn<QStringList>("entries"); // "~" marks a binned entry, "<cleared>" an absent text
        QTest::addColumn<QString>("expected");
        QTest::newRow("two entries") << QStringList{"Wrote report", "Sent invoices"}
                                     << QStringLiteral("Today:\n- Wrote report\n- Sent invoices");
        QTest::newRow("binned ignored") << QStringList{"~Hidden", "Shown", "~Also hidden"}
                                        << QStringLiteral("Today:\n- Shown");
        // An entry left empty is no "- " line.
        QTest::newRow("cleared text") << QStringList{"First", "<cleared>"} << QStringLiteral("Today:\n- First");
        QTest::newRow("only spaces") << QStringList{" \t ", "Second", ""} << QStringLiteral("Today:\n- Second");
        QTest::newRow("nothing unbinned") << QStringList{"~Hidden"} << QStringLiteral("Today:\n");
        QTest::newRow("empty day") << QStringList{} << QStringLiteral("Today:\n");
    }
    void summary()
    {
        QFETCH(QStringList, entries);
        QFETCH(QString, expected);
        TaskList list;
        QStringList plain;
        for (const QString& entry : entries)
            plain << QString(entry).remove(QLatin1Char('~')).remove(QLatin1Char(':'));
        list.add(events(plain), context());
        QTRY_COMPARE(list.items().size(), entries.size());
        for (qsizetype i = 0; i < entries.size(); ++i) {
            Task* task = list.items().at(i);
            task->setBinned(entries.at(i).startsWith(QLatin1Char('~')));
            if (entries.at(i) == QStringLiteral("<cleared>"))
                task->setText(std::nullopt);
        }
        QCOMPARE(list.summary(QStringLiteral("Today")), expected);
        QCOMPARE(list.summaryCount(), expected.count(QStringLiteral("\n- ")));
    }

    // One order everywhere: what the list shows is what the store fetches before and after a restart, what the
    // copy holds and what a report lists. Steps: "pull HH:MM text" brings activity of that moment, "add N text"
    // adds an entry by hand after the Nth (-1: at the end), "delete text" deletes it and "undo" takes that
    // back, "save" saves.
    void oneOrderEverywhere_data()
    {
        QTest::addColumn<bool>("today"); // the day shown is today (else a past day)
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("added at the end below pulled activity, today")
            << true << QStringList{"pull 09:00 Commit A", "pull 10:30 Commit B", "save", "add -1 Mine"}
            << QStringList{"Commit A", "Commit B", "Mine"};
        QTest::newRow("added at the end below pulled activity, a past day")
            << false << QStringList{"pull 09:00 Commit A", "pull 23:00 Commit B", "add -1 Mine"}
            << QStringList{"Commit A", "Commit B", "Mine"};
        QTest::newRow("a pull after the entry falls in by its moment")
            << true << QStringList{"add -1 Mine", "save", "pull 08:00 Early", "pull 17:00 Meeting"}
            << QStringList{"Early", "Mine", "Meeting"};
        QTest::newRow("Enter in the middle")
            << false << QStringList{"pull 09:00 A", "pull 10:00 C", "add 0 B", "add 1 B2"}
            << QStringList{"A", "B", "B2", "C"};
        QTest::newRow("Enter between activity of one moment")
            << false << QStringList{"pull 09:00 A", "pull 09:00 C", "pull 09:00 D", "save", "add 0 B"}
            << QStringList{"A", "B", "C", "D"};
        QTest::newRow("Enter after the day's last millisecond")
            << false << QStringList{"pull 23:59:59.999 A", "add 0 B", "add 1 C"} << QStringList{"A", "B", "C"};
        QTest::newRow("a deletion undone before a save")
            << true << QStringList{"pull 09:00 A", "add -1 B", "pull 09:00 C", "save", "delete A", "undo"}
            << QStringList{"A", "C", "B"};
        QTest::newRow("a deletion undone after a save: its row is new")
            << true << QStringList{"pull 09:00 A", "add -1 B", "pull 09:00 C", "save", "delete A", "save", "undo"}
            << QStringList{"C", "A", "B"};
    }
    void oneOrderEverywhere()
    {
        QFETCH(bool, today);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, expected);
        const DayKey day = dayStart(Noon);
        const QDateTime now = today ? Noon : Noon.addDays(1);
        TaskList list;
        Task* deleted = nullptr;
        qsizetype deletedAt = -1;
        for (const QString& step : std::as_const(steps)) {
            const QStringList words = step.split(QLatin1Char(' '));
            const QString text = words.mid(2).join(QLatin1Char(' '));
            if (words[0] == QStringLiteral("pull")) {
                EventData event;
                event.label = QStringLiteral("git:") + text;
                event.text = text;
                event.date = QDateTime(Noon.date(), QTime::fromString(words[1], Qt::ISODateWithMs), Qt::LocalTime);
                list.add({event}, context());
            } else if (words[0] == QStringLiteral("add")) {
                EventData event;
                event.text = text;
                event.date = list.makeRoomAfter(words[1].toInt(), day, now);
                list.add({event}, context());
            } else if (words[0] == QStringLiteral("delete")) {
                deletedAt = texts(list).indexOf(words[1]);
                deleted = list.items().at(deletedAt);
                list.remove({deleted}, context());
            } else if (words[0] == QStringLiteral("undo")) {
                list.reinstate(deleted, deletedAt, context());
            } else if (words[0] == QStringLiteral("save")) {
                QVERIFY(context()->save().isSuccess());
            }
            QCoreApplication::processEvents(); // each step lands before the user takes the next
        }
        QCOMPARE(texts(list), expected);
        QCOMPARE(list.summary(QStringLiteral("Today")),
                 QStringLiteral("Today:\n- ") + expected.join(QStringLiteral("\n- ")));
        QCOMPARE(texts(TaskList(context()->fetchTasks(day).value())), expected);

        QVERIFY(context()->save().isSuccess());
        const Result<QList<ReportDay>> report =
            ReportReader(m_dir->filePath(QStringLiteral("Ledgerly.sqlite"))).read(DayRange(Noon.date(), Noon.date()));
        QVERIFY(report.isSuccess());
        QStringList reported;
        for (const ReportEntry& entry : report.value().value(0).entries)
            reported << entry.text.value_or(QString());
        QCOMPARE(reported, expected);

        m_container = std::make_unique<EntryStore>(QStringLiteral("Ledgerly"),
                                                   m_dir->filePath(QStringLiteral("Ledgerly.sqlite")));
        QVERIFY(m_container->load().isSuccess());
        QCOMPARE(texts(TaskList(context()->fetchTasks(day).value())), expected);
    }

private:
    EntryContext* context() const { return m_container->context(); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<EntryStore> m_container;
};

LEDGERLY_TEST_MAIN(TestTaskList)
#include "tst_tasklist.moc"
