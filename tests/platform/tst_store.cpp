#include "StoreRows.h"
#include "TestEnvironment.h"
#include "journal/Task.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentContainer.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSqlError>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <functional>
#include <memory>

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

Task* insert(ManagedObjectContext* context, const QString& text, const QDateTime& date,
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
        QCOMPARE(PersistentContainer::defaultPath(QStringLiteral("Ledgerly")),
                 test::isolatedHome() + QStringLiteral("/.local/share/Ledgerly/Ledgerly.sqlite"));
        PersistentContainer container(QStringLiteral("Ledgerly"));
        QVERIFY(container.loadPersistentStores().isSuccess());
        QVERIFY(QFile::exists(container.storePath()));
    }

    void changesSurviveSaveAndReopen()
    {
        QUuid keptId;
        {
            PersistentContainer container(QStringLiteral("Ledgerly"), m_path);
            QVERIFY(container.loadPersistentStores().isSuccess());
            ManagedObjectContext* context = container.viewContext();
            QVERIFY(!context->hasChanges());
            insert(context, QStringLiteral("To change"), at(9));
            insert(context, QStringLiteral("To bin"), at(10), QStringLiteral("github:1"));
            insert(context, QStringLiteral("To delete"), at(11));
            insert(context, QStringLiteral("To clear"), at(12));
            insert(context, QStringLiteral("To move"), at(13));
            QVERIFY(context->hasChanges());
            QSignalSpy saved(context, &ManagedObjectContext::saved);
            QVERIFY(context->save().isSuccess());
            QCOMPARE(saved.size(), 1);
            QVERIFY(!context->hasChanges());
            QVERIFY(context->save().isSuccess()); // nothing to write
            QCOMPARE(saved.size(), 1);
        }
        {
            PersistentContainer container(QStringLiteral("Ledgerly"), m_path);
            QVERIFY(container.loadPersistentStores().isSuccess());
            ManagedObjectContext* context = container.viewContext();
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
            context->deleteObject(tasks.at(2));
            tasks.at(3)->setText(std::nullopt);
            tasks.at(4)->setDate(at(13).addDays(1));
            keptId = insert(context, QStringLiteral("Added"), at(8))->id();
            QCOMPARE(texts(context->fetchTasks(Day).value()), (QStringList{"Added", "Changed", "To bin", "<absent>"}));
            QCOMPARE(texts(context->fetchTasks(Day.addDays(1)).value()), QStringList{"To move"});
            QVERIFY(context->save().isSuccess());

            // Unsaved work is lost with the process.
            insert(context, QStringLiteral("Never saved"), at(7));
            context->fetchTasks(Day).value().at(1)->setText(QStringLiteral("Unsaved edit"));
            context->deleteObject(context->fetchTasks(Day).value().at(2));
        }
        PersistentContainer container(QStringLiteral("Ledgerly"), m_path);
        QVERIFY(container.loadPersistentStores().isSuccess());
        const QList<Task*> tasks = container.viewContext()->fetchTasks(Day).value();
        QCOMPARE(texts(tasks), (QStringList{"Added", "Changed", "To bin", "<absent>"}));
        QCOMPARE(tasks.at(0)->id(), keptId);
        QVERIFY(tasks.at(2)->binned());
        QCOMPARE(texts(container.viewContext()->fetchTasks(Day.addDays(1)).value()), QStringList{"To move"});
    }

    void fetchUsesTheDayIndex()
    {
        {
            PersistentContainer container(QStringLiteral("Ledgerly"), m_path);
            QVERIFY(container.loadPersistentStores().isSuccess());
        }
        withDatabase(m_path, [](QSqlDatabase& db) {
            QSqlQuery plan(db);
            QVERIFY(plan.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + ManagedObjectContext::fetchStatement()));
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

    // A save that fails halfway leaves the file as it was and every change pending.
    void failedSaveChangesNothing()
    {
        PersistentContainer container(QStringLiteral("Ledgerly"), m_path);
        QVERIFY(container.loadPersistentStores().isSuccess());
        ManagedObjectContext* context = container.viewContext();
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
        context->deleteObject(doomed);
        insert(context, QStringLiteral("Fine"), at(11));
        Task* refused = insert(context, QStringLiteral("refuse"), at(12));

        const Result<void> failed = context->save();
        QVERIFY(failed.isFailure());
        QVERIFY2(failed.error().localizedDescription().contains(QStringLiteral("refused by a trigger")),
                 qPrintable(failed.error().localizedDescription()));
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
        PersistentContainer container(QStringLiteral("Ledgerly"), m_path);
        QVERIFY(container.loadPersistentStores().isSuccess());
        ManagedObjectContext* context = container.viewContext();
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
            QVERIFY2(failed.error().localizedDescription().contains(QStringLiteral("locked")),
                     qPrintable(failed.error().localizedDescription()));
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
            PersistentContainer container(QStringLiteral("Ledgerly"), m_path);
            QVERIFY(container.loadPersistentStores().isSuccess());
            for (int i = 0; i < 200; ++i)
                insert(container.viewContext(), QStringLiteral("Entry %1").arg(i), at(i % 24));
            QVERIFY(container.viewContext()->save().isSuccess());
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
            PersistentContainer container(QStringLiteral("Ledgerly"), m_path);
            const Result<void> loaded = container.loadPersistentStores();
            QVERIFY(loaded.isFailure());
            QVERIFY(!container.viewContext());
            const QString message = loaded.error().localizedDescription();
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
            PersistentContainer container(QStringLiteral("Ledgerly"), m_path);
            QVERIFY(container.loadPersistentStores().isSuccess());
            insert(container.viewContext(), QStringLiteral("Saved"), at(9));
            QVERIFY(container.viewContext()->save().isSuccess());
        }
        const QByteArray bytes = contents(m_path);
        {
            Helper holder(QStringLiteral("lock"), m_path);
            QCOMPARE(holder.readLine(), QByteArray("locked"));
            PersistentContainer container(QStringLiteral("Ledgerly"), m_path);
            const Result<void> loaded = container.loadPersistentStores();
            QVERIFY(loaded.isFailure());
            QVERIFY2(loaded.error().localizedDescription().contains(QStringLiteral("locked")),
                     qPrintable(loaded.error().localizedDescription()));
            QCOMPARE(contents(m_path), bytes);
            holder.process().closeWriteChannel();
            QVERIFY(holder.process().waitForFinished());
        }
        QCOMPARE(contents(m_path), bytes);
        QVERIFY(!QFile::exists(m_path + QStringLiteral("-wal")));
        PersistentContainer container(QStringLiteral("Ledgerly"), m_path);
        QVERIFY(container.loadPersistentStores().isSuccess());
        QCOMPARE(texts(container.viewContext()->fetchTasks(Day).value()), QStringList{"Saved"});
    }

    // A process killed at any moment leaves a store that opens and holds exactly its last finished save,
    // or the one it was in, when that one had committed.
    void killedProcessLosesNoSave()
    {
        QRandomGenerator random(QRandomGenerator::global()->generate());
        QByteArray expected = test::digest({});
        int heldTheSaveInProgress = 0;
        for (int run = 0; run < 30; ++run) {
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
                }
            }

            {
                PersistentContainer container(QStringLiteral("Ledgerly"), m_path);
                const Result<void> loaded = container.loadPersistentStores();
                QVERIFY2(loaded.isSuccess(), qPrintable(loaded.error().localizedDescription()));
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
                    qPrintable(QStringLiteral("run %1 holds neither the last save nor the one in progress").arg(run)));
                ++heldTheSaveInProgress;
            }
            expected = actual;
        }
        qDebug() << "killed while saving, after the commit:" << heldTheSaveInProgress << "of 30";
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

LEDGERLY_TEST_MAIN(TestStore)
#include "tst_store.moc"
