#include "StoreLimits.h"
#include "StoreRows.h"
#include "TestEnvironment.h"
#include "journal/EntryContext.h"
#include "journal/EntryStore.h"
#include "journal/SqlStatement.h"
#include "journal/Task.h"
#include "journal/TaskList.h"
#include "platform/Settings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <unistd.h>

using namespace ledgerly;

namespace {

const DayKey Day(QDate(2026, 3, 5));

QDateTime at(int hour, int minute = 0)
{
    return QDateTime(Day.date(), QTime(hour, minute), Qt::LocalTime);
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Runs fn on a connection of its own to the file at path, beside (and independent of) any container.
void withDatabase(const QString& path, const std::function<void(QSqlDatabase&)>& fn)
{
    const QString name = QStringLiteral("raw-") + QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open())
            fn(db);
        else
            QFAIL(qPrintable(db.lastError().text()));
    }
    QSqlDatabase::removeDatabase(name);
}

QStringList rowsOf(const QString& path)
{
    QStringList rows;
    withDatabase(path, [&rows](QSqlDatabase& db) { rows = test::storedRows(db); });
    return rows;
}

QStringList texts(const QList<Task*>& tasks)
{
    QStringList result;
    for (const Task* task : tasks)
        result << task->text().value_or(QStringLiteral("<absent>"));
    return result;
}

Task* insert(EntryContext* context, const QString& text, const QDateTime& date,
             std::optional<QString> label = std::nullopt)
{
    Task* task = context->insertTask();
    task->setId(QUuid::createUuid());
    task->setLabel(std::move(label));
    task->setText(text);
    task->setDate(date);
    return task;
}

// The helper process of these tests (see store_helper.cpp).
class Helper
{
public:
    Helper(const QString& mode, const QString& path)
    {
        m_process.setProgram(QStringLiteral(STORE_HELPER));
        m_process.setArguments({mode, path});
        m_process.start();
    }
    ~Helper()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    // The next line the helper writes, or an empty one if it ends first.
    QByteArray readLine()
    {
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(10000))
                return m_process.readAll();
        }
        return m_process.readLine().trimmed();
    }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
};

} // namespace

class TestStore final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_path = m_dir->filePath(QStringLiteral("Ledgerly.sqlite"));
    }
    void cleanup() { m_dir.reset(); }

    void defaultLocation()
    {
        QCOMPARE(EntryStore::defaultPath(QStringLiteral("Ledgerly")),
                 test::isolatedHome() + QStringLiteral("/.local/share/Ledgerly/Ledgerly.sqlite"));
        EntryStore container(QStringLiteral("Ledgerly"));
        QVERIFY(container.load().isSuccess());
        QVERIFY(QFile::exists(container.storePath()));
    }

    // Files and folders an older Ledgerly left readable by all are the user's alone after the next start: the
    // store and its side files wherever it is, its folder and the settings' at their default places only.
    void looseModesAreTightened_data()
    {
        QTest::addColumn<bool>("atDefaultPlace");
        QTest::newRow("default place") << true;
        QTest::newRow("a store given elsewhere") << false;
    }
    void looseModesAreTightened()
    {
        QFETCH(bool, atDefaultPlace);
        const QString path = atDefaultPlace ? EntryStore::defaultPath(QStringLiteral("Ledgerly")) : m_path;
        const QString folder = QFileInfo(path).absolutePath();
        const QStringList files{path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")};
        {
            EntryStore container(QStringLiteral("Ledgerly"), path);
            QVERIFY(container.load().isSuccess());
            insert(container.context(), QStringLiteral("Saved"), at(9));
            QVERIFY(container.context()->save().isSuccess());
        }
        // Another reader keeps the side files while the store opens again.
        const QString reader = QStringLiteral("reader");
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), reader);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery read(db);
        QVERIFY(read.exec(QStringLiteral("SELECT count(*) FROM task")) && read.next());
        const auto closeReader = qScopeGuard([&] {
            read.finish();
            db.close();
            db = {};
            QSqlDatabase::removeDatabase(reader);
        });
        const auto loose = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
        const auto enterable = QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
        for (const QString& file : files) {
            QVERIFY2(QFile::exists(file), qPrintable(file));
            QVERIFY(QFile::setPermissions(file, loose));
        }
        QVERIFY(QFile::setPermissions(folder, loose | enterable));
        const QString settingsFolder = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Ledgerly");
        const QString settingsFile = settingsFolder + QStringLiteral("/Ledgerly.conf");
        QVERIFY(QDir().mkpath(settingsFolder));
        QFile settings(settingsFile);
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.close();
        QVERIFY(QFile::setPermissions(settingsFolder, loose | enterable));
        QVERIFY(QFile::setPermissions(settingsFile, loose));

        EntryStore container(QStringLiteral("Ledgerly"), path);
        QVERIFY(container.load().isSuccess());
        Settings::makePrivateFolder();
        const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                            QFile::WriteOther | QFile::ExeOther;
        for (const QString& file : files)
            QCOMPARE(QFile::permissions(file) & (others | QFile::ReadOwner | QFile::WriteOwner),
                     QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(QFile::permissions(folder) & others,
                 atDefaultPlace ? QFile::Permissions() : (loose | enterable) & others);
        QCOMPARE(QFile::permissions(settingsFolder) & others, QFile::Permissions());
        QCOMPARE(QFile::permissions(settingsFile) & others, QFile::Permissions());
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    void changesSurviveSaveAndReopen()
    {
        QUuid keptId;
        {
            EntryStore container(QStringLiteral("Ledgerly"), m_path);
            QVERIFY(container.load().isSuccess());
            EntryContext* context = container.context();
            QVERIFY(!context->hasChanges());
            insert(context, QStringLiteral("To change"), at(9));
            insert(context, QStringLiteral("To bin"), at(10), QStringLiteral("github:1"));
            insert(context, QStringLiteral("To delete"), at(11));
            insert(context, QStringLiteral("To clear"), at(12));
            insert(context, QStringLiteral("To move"), at(13));
            QVERIFY(context->hasChanges());
            QSignalSpy saved(context, &EntryContext::saved);
            QVERIFY(context->save().isSuccess());
            QCOMPARE(saved.size(), 1);
            QVERIFY(!context->hasChanges());
            QVERIFY(context->save().isSuccess()); // nothing to write
            QCOMPARE(saved.size(), 1);
        }
        {
            EntryStore container(QStringLiteral("Ledgerly"), m_path);
            QVERIFY(container.load().isSuccess());
            EntryContext* context = container.context();
            const QList<Task*> tasks = context->fetchTasks(Day).value();
            QCOMPARE(texts(tasks), (QStringList{"To change", "To bin", "To delete", "To clear", "To move"}));
            QCOMPARE(tasks.at(1)->label(), std::optional<QString>(QStringLiteral("github:1")));
            QVERIFY(!tasks.at(0)->label());
            QVERIFY(!tasks.at(0)->binned());
            QCOMPARE(tasks.at(0)->date(), at(9));
            // The same record comes back for the same row.
            QCOMPARE(context->fetchTasks(Day).value(), tasks);

            tasks.at(0)->setText(QStringLiteral("Changed"));
            tasks.at(1)->setBinned(true);
            context->removeTask(tasks.at(2));
            tasks.at(3)->setText(std::nullopt);
            tasks.at(4)->setDate(at(13).addDays(1));
            keptId = insert(context, QStringLiteral("Added"), at(8))->id();
            QCOMPARE(texts(context->fetchTasks(Day).value()), (QStringList{"Added", "Changed", "To bin", "<absent>"}));
            QCOMPARE(texts(context->fetchTasks(Day.addDays(1)).value()), QStringList{"To move"});
            QVERIFY(context->save().isSuccess());

            // Unsaved work is lost with the process.
            insert(context, QStringLiteral("Never saved"), at(7));
            context->fetchTasks(Day).value().at(1)->setText(QStringLiteral("Unsaved edit"));
            context->removeTask(context->fetchTasks(Day).value().at(2));
        }
        EntryStore container(QStringLiteral("Ledgerly"), m_path);
        QVERIFY(container.load().isSuccess());
        const QList<Task*> tasks = container.context()->fetchTasks(Day).value();
        QCOMPARE(texts(tasks), (QStringList{"Added", "Changed", "To bin", "<absent>"}));
        QCOMPARE(tasks.at(0)->id(), keptId);
        QVERIFY(tasks.at(2)->binned());
        QCOMPARE(texts(container.context()->fetchTasks(Day.addDays(1)).value()), QStringList{"To move"});
    }

    // Ids come back as QUuid reads their text, whatever wrote them: Ledgerly's own form is read without QUuid,
    // and every other text must still give what QUuid gives (another form of the same id, or the null id).
    void storedIdsReadAsQUuidReadsThem_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QUuid>("id");
        const auto row = [](const char* name, const QString& text) {
            QTest::newRow(name) << QVariant(text) << QUuid::fromString(text);
        };
        QTest::newRow("Ledgerly's own form")
            << QVariant(QStringLiteral("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"))
            << QUuid(0x0f1e2d3c, 0x4b5a, 0x6978, 0x87, 0x96, 0xa5, 0xb4, 0xc3, 0xd2, 0xe1, 0xf0);
        QTest::newRow("upper case") << QVariant(QStringLiteral("ABCDEF01-2345-6789-ABCD-EF0123456789"))
                                    << QUuid(0xabcdef01, 0x2345, 0x6789, 0xab, 0xcd, 0xef, 0x01, 0x23, 0x45, 0x67,
                                             0x89);
        row("mixed case", QStringLiteral("aBcDeF01-2345-6789-AbCd-eF0123456789"));
        row("every digit the largest", QStringLiteral("ffffffff-ffff-ffff-ffff-ffffffffffff"));
        row("nil", QStringLiteral("00000000-0000-0000-0000-000000000000"));
        row("in braces", QStringLiteral("{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}"));
        row("one character more", QStringLiteral("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0a"));
        row("one character less", QStringLiteral("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f"));
        row("no dashes", QStringLiteral("0f1e2d3c4b5a69788796a5b4c3d2e1f0"));
        row("a dash moved", QStringLiteral("0f1e2d3c4-b5a-6978-8796-a5b4c3d2e1f0"));
        row("a dash for a digit", QStringLiteral("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1-0"));
        // Letters next to the hex digits in ASCII, and a byte that only looks like one with its case bit set.
        row("g", QStringLiteral("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1fg"));
        row("G", QStringLiteral("0f1e2d3c-4b5a-6978-8796-G5b4c3d2e1f0"));
        row("at sign", QStringLiteral("@f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"));
        row("colon", QStringLiteral("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f:"));
        row("slash", QStringLiteral("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f/"));
        row("NUL inside", QStringLiteral("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f") + QChar(u'\0'));
        row("empty", QStringLiteral(""));
        row("words", QStringLiteral("not an id at all, but just as long."));
        QTest::newRow("null") << QVariant(QMetaType::fromType<QString>()) << QUuid();
    }
    void storedIdsReadAsQUuidReadsThem()
    {
        QFETCH(QVariant, stored);
        QFETCH(QUuid, id);
        {
            EntryStore container(QStringLiteral("Ledgerly"), m_path);
            QVERIFY(container.load().isSuccess());
        }
        withDatabase(m_path, [&stored](QSqlDatabase& db) {
            QSqlQuery query(db);
            QVERIFY(query.prepare(QStringLiteral("INSERT INTO task (id, date, day, label, text, binned) "
                                                 "VALUES (?, ?, ?, NULL, 'Written elsewhere', 0)")));
            query.addBindValue(stored);
            query.addBindValue(at(9).toMSecsSinceEpoch());
            query.addBindValue(Day.stored().toMSecsSinceEpoch());
            QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
        });
        EntryStore container(QStringLiteral("Ledgerly"), m_path);
        QVERIFY(container.load().isSuccess());
        const QList<Task*> tasks = container.context()->fetchTasks(Day).value();
        QCOMPARE(tasks.size(), 1);
        QCOMPARE(tasks.first()->id(), id);
    }

    void fetchUsesTheDayIndex()
    {
        {
            EntryStore container(QStringLiteral("Ledgerly"), m_path);
            QVERIFY(container.load().isSuccess());
        }
        withDatabase(m_path, [](QSqlDatabase& db) {
            QSqlQuery plan(db);
            QVERIFY(plan.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + EntryContext::fetchStatement()));
            plan.bindValue(0, 0);
            QVERIFY(plan.exec());
            QStringList steps;
            while (plan.next())
                steps << plan.value(3).toString();
            QVERIFY2(steps.join(QLatin1Char(';')).contains(QStringLiteral("USING INDEX task_day_date (day=?)")),
                     qPrintable(steps.join(QLatin1Char(';'))));
            // Ordered by the index itself: no sort of the day's rows.
            QVERIFY2(!steps.join(QLatin1Char(';')).contains(QStringLiteral("TEMP B-TREE")),
                     qPrintable(steps.join(QLatin1Char(';'))));
        });
    }

    // The calendar's marks: days with an entry out of the bin, as the user sees them now, saved or not.
    void daysWithEntriesCountsWhatTheUserSees()
    {
        EntryStore container(QStringLiteral("Ledgerly"), m_path);
        QVERIFY(container.load().isSuccess());
        EntryContext* context = container.context();
        auto onDay = [](int offset) { return QDateTime(Day.date().addDays(offset), QTime(9, 0), Qt::LocalTime); };
        insert(context, QStringLiteral("Plain"), onDay(-3));
        insert(context, QStringLiteral("Only binned"), onDay(-2))->setBinned(true);
        Task* toBin = insert(context, QStringLiteral("Binned later"), onDay(-1));
        Task* toDelete = insert(context, QStringLiteral("Deleted later"), onDay(0));
        Task* toMove = insert(context, QStringLiteral("Moved later"), onDay(1));
        Task* fromBin = insert(context, QStringLiteral("Restored later"), onDay(2));
        fromBin->setBinned(true);
        insert(context, QStringLiteral("Outside the range"), onDay(40));
        QVERIFY(context->save().isSuccess());

        auto days = [&] {
            QList<int> offsets;
            const Result<QSet<DayKey>> found = context->daysWithEntries(Day.addDays(-5), Day.addDays(5));
            for (const DayKey& day : found.value())
                offsets << int(Day.date().daysTo(day.date()));
            std::sort(offsets.begin(), offsets.end());
            return offsets;
        };
        QCOMPARE(days(), (QList<int>{-3, -1, 0, 1}));

        // Unsaved: binned, deleted, moved, restored, and a new entry; then the same once saved.
        toBin->setBinned(true);
        context->removeTask(toDelete);
        toMove->setDate(onDay(3));
        fromBin->setBinned(false);
        insert(context, QStringLiteral("New"), onDay(-4));
        QCOMPARE(days(), (QList<int>{-4, -3, 2, 3}));
        QVERIFY(context->save().isSuccess());
        QCOMPARE(days(), (QList<int>{-4, -3, 2, 3}));

        // The range's ends count; an empty or reversed range has no days.
        QCOMPARE(context->daysWithEntries(Day.addDays(-3), Day.addDays(-3)).value().size(), 1);
        QVERIFY(context->daysWithEntries(Day.addDays(3), Day.addDays(-3)).value().isEmpty());
    }

    // A day is settled by its first entry out of the bin, found through the day index, not by reading the table.
    void daysWithEntriesUsesTheDayIndex()
    {
        {
            EntryStore container(QStringLiteral("Ledgerly"), m_path);
            QVERIFY(container.load().isSuccess());
        }
        withDatabase(m_path, [](QSqlDatabase& db) {
            QSqlQuery plan(db);
            QVERIFY(plan.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + EntryContext::daysWithEntriesStatement()));
            plan.bindValue(0, 0);
            plan.bindValue(1, 86400000LL * 41);
            plan.bindValue(2, QStringLiteral("[]"));
            QVERIFY(plan.exec());
            QStringList steps;
            while (plan.next())
                steps << plan.value(3).toString();
            const QString joined = steps.join(QLatin1Char(';'));
            QVERIFY2(joined.contains(QStringLiteral("USING INDEX task_day_date (day=?)")), qPrintable(joined));
            QVERIFY2(!joined.contains(QStringLiteral("SCAN task")), qPrintable(joined));
        });
    }

    // A save that fails halfway leaves the file as it was and every change pending.
    void failedSaveChangesNothing()
    {
        EntryStore container(QStringLiteral("Ledgerly"), m_path);
        QVERIFY(container.load().isSuccess());
        EntryContext* context = container.context();
        Task* kept = insert(context, QStringLiteral("Kept"), at(9));
        Task* doomed = insert(context, QStringLiteral("Doomed"), at(10));
        QVERIFY(context->save().isSuccess());
        const QStringList before = rowsOf(m_path);

        withDatabase(m_path, [](QSqlDatabase& db) {
            QVERIFY(
                QSqlQuery(db).exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON task WHEN NEW.text = "
                                                  "'refuse' BEGIN SELECT RAISE(ABORT, 'refused by a trigger'); END")));
        });
        kept->setText(QStringLiteral("Kept, edited"));
        kept->setBinned(true);
        context->removeTask(doomed);
        insert(context, QStringLiteral("Fine"), at(11));
        Task* refused = insert(context, QStringLiteral("refuse"), at(12));

        const Result<void> failed = context->save();
        QVERIFY(failed.isFailure());
        QVERIFY2(failed.error().message().contains(QStringLiteral("refused by a trigger")),
                 qPrintable(failed.error().message()));
        QVERIFY(context->hasChanges());
        QCOMPARE(rowsOf(m_path), before);

        refused->setText(QStringLiteral("Accepted"));
        QVERIFY(context->save().isSuccess());
        QVERIFY(!context->hasChanges());
        const QList<Task*> tasks = context->fetchTasks(Day).value();
        QCOMPARE(texts(tasks), (QStringList{"Kept, edited", "Fine", "Accepted"}));
        QCOMPARE(rowsOf(m_path).size(), 3);
        withDatabase(m_path, [](QSqlDatabase& db) {
            QSqlQuery query(db);
            QVERIFY(query.exec(QStringLiteral("SELECT binned FROM task WHERE text = 'Kept, edited'")));
            QVERIFY(query.next());
            QCOMPARE(query.value(0).toInt(), 1);
        });
    }

    // Another process holding the write lock: the save fails with a readable error and can be repeated.
    void saveWhileAnotherProcessWrites()
    {
        EntryStore container(QStringLiteral("Ledgerly"), m_path);
        QVERIFY(container.load().isSuccess());
        EntryContext* context = container.context();
        Task* first = insert(context, QStringLiteral("First"), at(9));
        QVERIFY(context->save().isSuccess());
        const QStringList before = rowsOf(m_path);

        first->setText(QStringLiteral("First, edited"));
        insert(context, QStringLiteral("Second"), at(10));
        {
            Helper holder(QStringLiteral("lock"), m_path);
            QCOMPARE(holder.readLine(), QByteArray("locked"));
            const Result<void> failed = context->save();
            QVERIFY(failed.isFailure());
            QVERIFY2(failed.error().message().contains(QStringLiteral("locked")), qPrintable(failed.error().message()));
            QVERIFY(context->hasChanges());
            holder.process().closeWriteChannel();
            QVERIFY(holder.process().waitForFinished());
            QCOMPARE(holder.process().exitCode(), 0);
        }
        QCOMPARE(rowsOf(m_path), before);
        QVERIFY(context->save().isSuccess());
        QCOMPARE(texts(context->fetchTasks(Day).value()), (QStringList{"First, edited", "Second"}));
        QCOMPARE(rowsOf(m_path).size(), 2);
    }

    // Qt's driver and Ledgerly drive one connection, so they must be one SQLite; the store Qt opened here is.
    void sqliteOfQtAndLedgerlyMustBeTheSame()
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("source-id"));
        db.setDatabaseName(QStringLiteral(":memory:"));
        QVERIFY(db.open());
        QString driverSourceId;
        {
            QSqlQuery query(db);
            QVERIFY(query.exec(QStringLiteral("SELECT sqlite_source_id()")) && query.next());
            driverSourceId = query.value(0).toString();
        }
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("source-id"));
        QVERIFY(SqlStatement::sameLibrary(driverSourceId).isSuccess());

        const Result<void> other = SqlStatement::sameLibrary(driverSourceId, "2011-01-01 00:00:00 another");
        QVERIFY(other.isFailure());
        QVERIFY(other.error().message().contains(QStringLiteral("another SQLite (") + driverSourceId));
        QVERIFY(SqlStatement::sameLibrary(QString(), "x").isFailure());
    }

    void unreadableFileIsLeftAlone_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("reason");
        QTest::newRow("random bytes") << "random"
                                      << "not a database";
        QTest::newRow("damaged header") << "header"
                                        << "not a database";
        QTest::newRow("damaged schema page") << "schema"
                                             << "malformed";
        QTest::newRow("another program's database") << "foreign"
                                                    << "not an entry store of Ledgerly";
        QTest::newRow("written by a newer Ledgerly") << "newer"
                                                     << "newer version of Ledgerly";
    }
    void unreadableFileIsLeftAlone()
    {
        QFETCH(QString, damage);
        QFETCH(QString, reason);
        {
            EntryStore container(QStringLiteral("Ledgerly"), m_path);
            QVERIFY(container.load().isSuccess());
            for (int i = 0; i < 200; ++i)
                insert(container.context(), QStringLiteral("Entry %1").arg(i), at(i % 24));
            QVERIFY(container.context()->save().isSuccess());
        }
        QVERIFY(!QFile::exists(m_path + QStringLiteral("-wal")));
        QByteArray bytes = contents(m_path);
        if (damage == QStringLiteral("random")) {
            bytes = QByteArray(8192, '\0');
            QRandomGenerator(42).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        } else if (damage == QStringLiteral("header")) {
            bytes.replace(0, 16, QByteArray("Not a database!!"));
        } else if (damage == QStringLiteral("schema")) {
            bytes.replace(100, 400, QByteArray(400, '\xff'));
        } else if (damage == QStringLiteral("foreign")) {
            QFile::remove(m_path);
            withDatabase(m_path, [](QSqlDatabase& db) {
                QVERIFY(QSqlQuery(db).exec(QStringLiteral("CREATE TABLE notes (body TEXT)")));
            });
            bytes = contents(m_path);
        } else if (damage == QStringLiteral("newer")) {
            withDatabase(m_path, [](QSqlDatabase& db) {
                QVERIFY(QSqlQuery(db).exec(QStringLiteral("PRAGMA user_version = 7")));
            });
            bytes = contents(m_path);
        }
        writeFile(m_path, bytes);

        {
            EntryStore container(QStringLiteral("Ledgerly"), m_path);
            const Result<void> loaded = container.load();
            QVERIFY(loaded.isFailure());
            QVERIFY(!container.context());
            const QString message = loaded.error().message();
            QVERIFY2(
                message.startsWith(QStringLiteral("The entry store ") + m_path + QStringLiteral(" cannot be opened: ")),
                qPrintable(message));
            QVERIFY2(message.contains(reason), qPrintable(message));
            QCOMPARE(contents(m_path), bytes);
        }
        QCOMPARE(contents(m_path), bytes);
        for (const char* side : {"-wal", "-shm", "-journal"})
            QVERIFY2(!QFile::exists(m_path + QLatin1String(side)), side);
    }

    void fileLockedByAnotherProcessIsLeftAlone()
    {
        {
            EntryStore container(QStringLiteral("Ledgerly"), m_path);
            QVERIFY(container.load().isSuccess());
            insert(container.context(), QStringLiteral("Saved"), at(9));
            QVERIFY(container.context()->save().isSuccess());
        }
        const QByteArray bytes = contents(m_path);
        {
            Helper holder(QStringLiteral("lock"), m_path);
            QCOMPARE(holder.readLine(), QByteArray("locked"));
            EntryStore container(QStringLiteral("Ledgerly"), m_path);
            const Result<void> loaded = container.load();
            QVERIFY(loaded.isFailure());
            QVERIFY2(loaded.error().message().contains(QStringLiteral("locked")), qPrintable(loaded.error().message()));
            QCOMPARE(contents(m_path), bytes);
            holder.process().closeWriteChannel();
            QVERIFY(holder.process().waitForFinished());
        }
        QCOMPARE(contents(m_path), bytes);
        QVERIFY(!QFile::exists(m_path + QStringLiteral("-wal")));
        EntryStore container(QStringLiteral("Ledgerly"), m_path);
        QVERIFY(container.load().isSuccess());
        QCOMPARE(texts(container.context()->fetchTasks(Day).value()), QStringList{"Saved"});
    }

    // Texts of any size and any characters come back exactly as they were saved, and the day's summary holds
    // them whole. Only what is not a character at all (an unpaired surrogate, U+FFFE, U+FFFF) comes back as
    // U+FFFD, and never takes a character next to it along.
    void unusualTextsRoundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QByteArray>("utf8"); // what the file holds
        QTest::newRow("a megabyte") << QString(1024 * 1024, u'm') << QString(1024 * 1024, u'm')
                                    << QByteArray(1024 * 1024, 'm');
        const QString nul = QStringLiteral("before") + QChar(u'\0') + QStringLiteral("after");
        QTest::newRow("NUL inside") << nul << nul << QByteArray("before\0after", 12);
        QTest::newRow("only NUL") << QString(1, QChar(u'\0')) << QString(1, QChar(u'\0')) << QByteArray(1, '\0');
        QTest::newRow("carriage returns and tabs")
            << QStringLiteral("one\r\ntwo\rthree\tfour") << QStringLiteral("one\r\ntwo\rthree\tfour")
            << QByteArray("one\r\ntwo\rthree\tfour");
        QTest::newRow("line and paragraph separators")
            << QStringLiteral("a\u2028b\u2029c") << QStringLiteral("a\u2028b\u2029c")
            << QByteArray::fromHex("61e280a862e280a963");
        const QString rtl = QStringLiteral("\u202Eabc\u202C \u200F\u05E9\u05DC\u05D5\u05DD\u200E");
        QTest::newRow("right-to-left marks")
            << rtl << rtl << QByteArray::fromHex("e280ae616263e280ac20e2808fd7a9d79cd795d79de2808e");
        const QString controls = QString::fromUtf16(u"\u0001\u0007\u001b[31m\u007f\u0085");
        QTest::newRow("control characters") << controls << controls << QByteArray::fromHex("01071b5b33316d7fc285");
        // Held whole, the first one too (QString::fromUtf16 would drop it, and so did SQLite's own conversion).
        const QString marks = QChar(0xFEFF) + QStringLiteral("a") + QChar(0xFEFF) + QStringLiteral("b");
        QTest::newRow("byte-order marks") << marks << marks << QByteArray::fromHex("efbbbf61efbbbf62");
        // Not taken for a big-endian byte-order mark.
        QTest::newRow("leading U+FFFE") << QChar(0xFFFE) + QStringLiteral("ab") << QStringLiteral("\uFFFDab")
                                        << QByteArray::fromHex("efbfbe6162");
        QTest::newRow("unpaired high surrogate") << QString(1, QChar(0xD800)) + QStringLiteral("x")
                                                 << QStringLiteral("\uFFFDx") << QByteArray::fromHex("efbfbd78");
        QTest::newRow("unpaired surrogates at the ends")
            << QString(1, QChar(0xDC00)) + QStringLiteral("\U0001F600") + QChar(0xD83D)
            << QStringLiteral("\uFFFD\U0001F600\uFFFD") << QByteArray::fromHex("efbfbdf09f9880efbfbd");
        // Held as they are; only reading makes them U+FFFD.
        QTest::newRow("non-characters") << QString::fromUtf16(u"a\uFFFE\uFFFFb")
                                        << QString::fromUtf16(u"a\uFFFD\uFFFDb")
                                        << QByteArray::fromHex("61efbfbeefbfbf62");
    }
    void unusualTextsRoundTrip()
    {
        QFETCH(QString, text);
        QFETCH(QString, stored);
        QFETCH(QByteArray, utf8);
        {
            EntryStore container(QStringLiteral("Ledgerly"), m_path);
            QVERIFY(container.load().isSuccess());
            TaskList list({}, nullptr);
            EventData event;
            event.label = text;
            event.text = text;
            event.date = at(9);
            list.add({event}, container.context());
            QTRY_COMPARE(list.items().size(), 1);
            QVERIFY(list.summary(QStringLiteral("Today")) == QStringLiteral("Today:\n- ") + text);
            QVERIFY(container.context()->save().isSuccess());
        }
        withDatabase(m_path, [&utf8](QSqlDatabase& db) {
            QSqlQuery query(db);
            QVERIFY(query.exec(QStringLiteral("SELECT CAST(label AS BLOB), CAST(text AS BLOB) FROM task")));
            QVERIFY(query.next());
            // The failure shows the start only: a megabyte in a failure message helps nobody.
            for (int column : {0, 1}) {
                const QByteArray held = query.value(column).toByteArray();
                QVERIFY2(held == utf8, held.left(32).toHex(' ').constData());
            }
        });
        EntryStore container(QStringLiteral("Ledgerly"), m_path);
        QVERIFY(container.load().isSuccess());
        const QList<Task*> tasks = container.context()->fetchTasks(Day).value();
        QCOMPARE(tasks.size(), 1);
        // Compared by size first: a megabyte in a failure message helps nobody.
        QCOMPARE(tasks.first()->text()->size(), stored.size());
        QVERIFY(*tasks.first()->text() == stored);
        QVERIFY(*tasks.first()->label() == stored);
        const TaskList list(tasks, nullptr);
        QVERIFY(list.summary(QStringLiteral("Today")) == QStringLiteral("Today:\n- ") + stored);
    }

    // A full disk: the save fails with a readable reason, keeps every change pending and the saved entries as
    // they were, and goes through once there is room again.
    void fullDisk()
    {
        EntryStore container(QStringLiteral("Ledgerly"), m_path);
        QVERIFY(container.load().isSuccess());
        EntryContext* context = container.context();
        Task* first = insert(context, QStringLiteral("First"), at(9));
        insert(context, QStringLiteral("Second"), at(10));
        QVERIFY(context->save().isSuccess());
        const QStringList before = rowsOf(m_path);

        test::FullDisk disk(container.connectionName());
        QVERIFY(disk.isFull());
        // The edit fits in the pages there are; the new entry does not, so the save fails half-way through.
        first->setText(QStringLiteral("First, edited"));
        const QString big(256 * 1024, u'x');
        insert(context, big, at(11));
        const Result<void> failed = context->save();
        QVERIFY(failed.isFailure());
        QVERIFY2(failed.error().message().contains(QStringLiteral("database or disk is full")),
                 qPrintable(failed.error().message()));
        QVERIFY(context->hasChanges());
        QCOMPARE(rowsOf(m_path), before);
        // A second try while the disk is still full fails the same way and changes nothing either.
        QVERIFY(context->save().isFailure());
        QCOMPARE(rowsOf(m_path), before);

        disk.makeRoom();
        QVERIFY(context->save().isSuccess());
        QVERIFY(!context->hasChanges());
        QCOMPARE(texts(context->fetchTasks(Day).value()), (QStringList{"First, edited", "Second", big}));
        withDatabase(m_path, [](QSqlDatabase& db) {
            QSqlQuery check(db);
            QVERIFY(check.exec(QStringLiteral("PRAGMA integrity_check")) && check.next());
            QCOMPARE(check.value(0).toString(), QStringLiteral("ok"));
        });
    }

    // A store that cannot be written: at start-up, the clear error and the file untouched; while running, the
    // save fails, keeps every change pending and loses nothing, and succeeds once the store is writable again.
    void readOnlyStore()
    {
        const QString folder = m_dir->filePath(QStringLiteral("readonly"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/Ledgerly.sqlite");
        {
            EntryStore container(QStringLiteral("Ledgerly"), path);
            QVERIFY(container.load().isSuccess());
            insert(container.context(), QStringLiteral("Saved"), at(9));
            QVERIFY(container.context()->save().isSuccess());
        }
        const QByteArray bytes = contents(path);
        const auto readable = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
        const auto enterable = QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
        // Anyone may reach and read the store; no one may write the file or its folder.
        QVERIFY(QFile::setPermissions(m_dir->path(), readable | enterable | QFile::WriteOwner));
        QVERIFY(QFile::setPermissions(path, readable));
        QVERIFY(QFile::setPermissions(folder, readable | enterable));
        {
            test::WithoutRootOverride modesBind;
            QVERIFY(modesBind.modesBind());
            EntryStore container(QStringLiteral("Ledgerly"), path);
            const Result<void> loaded = container.load();
            QVERIFY(loaded.isFailure());
            const QString message = loaded.error().message();
            QVERIFY2(
                message.startsWith(QStringLiteral("The entry store ") + path + QStringLiteral(" cannot be opened: ")),
                qPrintable(message));
            QVERIFY2(message.contains(QStringLiteral("readonly")) || message.contains(QStringLiteral("read-only")),
                     qPrintable(message));
        }
        QVERIFY(QFile::setPermissions(folder, readable | enterable | QFile::WriteOwner));
        QCOMPARE(contents(path), bytes);
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"Ledgerly.sqlite"});

        // Turned read-only while open: a descriptor opened for writing keeps writing whatever the modes say
        // now, so the store's own connection is told to refuse writes (PRAGMA query_only), the answer SQLite
        // gives for a file it could only open for reading.
        EntryStore container(QStringLiteral("Ledgerly"), m_path);
        QVERIFY(container.load().isSuccess());
        EntryContext* context = container.context();
        Task* first = insert(context, QStringLiteral("First"), at(9));
        QVERIFY(context->save().isSuccess());
        const QStringList before = rowsOf(m_path);
        first->setText(QStringLiteral("First, edited"));
        insert(context, QStringLiteral("Second"), at(10));
        {
            test::ReadOnlyConnection locked(container.connectionName());
            QVERIFY(locked.isReadOnly());
            const Result<void> failed = context->save();
            QVERIFY(failed.isFailure());
            QVERIFY2(failed.error().message().contains(QStringLiteral("attempt to write a readonly database")),
                     qPrintable(failed.error().message()));
            QVERIFY(context->hasChanges());
        }
        QCOMPARE(rowsOf(m_path), before);
        QVERIFY(context->save().isSuccess());
        QCOMPARE(texts(context->fetchTasks(Day).value()), (QStringList{"First, edited", "Second"}));
    }

    // A process killed at any moment leaves a store that opens and holds exactly its last finished save,
    // or the one it was in, when that one had committed. LEDGERLY_SOAK_KILLS sets the number of kills (a soak
    // of hundreds by hand; the suite keeps a few dozen).
    void killedProcessLosesNoSave()
    {
        const int kills =
            qEnvironmentVariableIsSet("LEDGERLY_SOAK_KILLS") ? qEnvironmentVariableIntValue("LEDGERLY_SOAK_KILLS") : 30;
        QVERIFY(kills > 0);
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        QByteArray expected = test::digest({});
        int heldTheSaveInProgress = 0;
        int savesSeen = 0;
        for (int run = 0; run < kills; ++run) {
            Helper churn(QStringLiteral("churn"), m_path);
            QCOMPARE(churn.readLine(), "ready " + expected);

            QByteArray lastSaved = expected;
            QByteArray inProgress;
            const int savesBeforeKill = int(random.bounded(4));
            for (int saves = 0; saves < savesBeforeKill;) {
                const QList<QByteArray> words = churn.readLine().split(' ');
                if (words.first() == "saving") {
                    inProgress = words.value(2);
                } else {
                    QCOMPARE(words.first(), QByteArray("saved"));
                    lastSaved = inProgress;
                    inProgress.clear();
                    ++saves;
                    ++savesSeen;
                }
            }
            QThread::usleep(random.bounded(3000));
            ::kill(pid_t(churn.process().processId()), SIGKILL);
            QVERIFY(churn.process().waitForFinished());
            QCOMPARE(churn.process().exitStatus(), QProcess::CrashExit);
            for (const QByteArray& line : churn.process().readAllStandardOutput().split('\n')) {
                const QList<QByteArray> words = line.split(' ');
                if (words.first() == "saving") {
                    inProgress = words.value(2);
                } else if (words.first() == "saved") {
                    lastSaved = inProgress;
                    inProgress.clear();
                    ++savesSeen;
                }
            }

            // The search index was saved with the entries: in step however the save was cut off (checked
            // before the store is opened, which would build an index out of step again).
            withDatabase(m_path, [&run](QSqlDatabase& db) {
                const QString difference = test::searchIndexDifference(db);
                QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("run %1: %2").arg(run).arg(difference)));
            });
            {
                EntryStore container(QStringLiteral("Ledgerly"), m_path);
                const Result<void> loaded = container.load();
                QVERIFY2(loaded.isSuccess(), qPrintable(loaded.error().message()));
            }
            QByteArray actual;
            withDatabase(m_path, [&actual](QSqlDatabase& db) {
                QSqlQuery check(db);
                QVERIFY(check.exec(QStringLiteral("PRAGMA integrity_check")));
                QVERIFY(check.next());
                QCOMPARE(check.value(0).toString(), QStringLiteral("ok"));
                actual = test::digest(test::storedRows(db));
            });
            if (actual != lastSaved) {
                QVERIFY2(
                    !inProgress.isEmpty() && actual == inProgress,
                    qPrintable(QStringLiteral("run %1 (seed %2) holds neither the last save nor the one in progress")
                                   .arg(run)
                                   .arg(seed)));
                ++heldTheSaveInProgress;
            }
            expected = actual;
        }
        qInfo().noquote() << QStringLiteral("soak: %1 kills, %2 saves completed, %3 kills after the commit before "
                                            "the save returned, 0 failures (seed %4)")
                                 .arg(kills)
                                 .arg(savesSeen)
                                 .arg(heldTheSaveInProgress)
                                 .arg(seed);
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

LEDGERLY_TEST_MAIN(TestStore)
#include "tst_store.moc"
