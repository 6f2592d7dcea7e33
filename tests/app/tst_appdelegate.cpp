#include "TestEnvironment.h"
#include "app/AppDelegate.h"
#include "journal/Task.h"
#include "journal/TaskList.h"
#include "journal/TaskStore.h"
#include "platform/Clock.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentContainer.h"

#include <QAbstractButton>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <memory>

using namespace ledgerly;

namespace {

const QDate Today(2026, 3, 5);

QDateTime local(QDate date, QTime time)
{
    return QDateTime(date, time, Qt::LocalTime);
}

QStringList texts(const QList<Task*>& tasks)
{
    QStringList result;
    for (const Task* task : tasks)
        result << task->text().value_or(QString());
    return result;
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Saves entries (text, moment) into the store at path.
void seed(const QString& path, const QList<std::pair<QString, QDateTime>>& entries)
{
    PersistentContainer container(QStringLiteral("Ledgerly"), path);
    QVERIFY(container.loadPersistentStores().isSuccess());
    for (const auto& [text, date] : entries) {
        Task* task = container.viewContext()->insertTask();
        task->setId(QUuid::createUuid());
        task->setText(text);
        task->setDate(date);
    }
    QVERIFY(container.viewContext()->save().isSuccess());
}

QStringList savedTexts(const QString& path, DayKey day)
{
    PersistentContainer container(QStringLiteral("Ledgerly"), path);
    if (container.loadPersistentStores().isFailure())
        return {QStringLiteral("<cannot open>")};
    return texts(container.viewContext()->fetchTasks(day).value());
}

// Makes every later save of an entry with this text fail, as a full disk or a broken file would.
void refuseText(const QString& path, const QString& text)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("refuse"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON task WHEN NEW.text = '%1' "
                                          "BEGIN SELECT RAISE(ABORT, 'disk full'); END")
                               .arg(text)));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("refuse"));
}

} // namespace

class TestAppDelegate final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        Clock::install(std::make_unique<ManualClock>(local(Today, QTime(10, 0))));
        m_dir = std::make_unique<QTemporaryDir>();
        m_path = m_dir->filePath(QStringLiteral("Ledgerly.sqlite"));
        seed(m_path, {{QStringLiteral("Afternoon"), local(Today, QTime(15, 0))},
                      {QStringLiteral("Morning"), local(Today, QTime(8, 0))},
                      {QStringLiteral("Yesterday"), local(Today.addDays(-1), QTime(9, 0))}});
    }
    void cleanup()
    {
        m_dir.reset();
        Clock::install(nullptr);
    }

    void launchLoadsToday()
    {
        AppDelegate delegate(m_path);
        QVERIFY(delegate.setUpApplication().isSuccess());
        QCOMPARE(delegate.today(), DayKey(Today));
        QCOMPARE(delegate.taskStore()->date(), DayKey(Today));
        QCOMPARE(delegate.taskStore()->dayTitle(), QStringLiteral("Today"));
        QCOMPARE(texts(delegate.taskStore()->taskList()->items()), (QStringList{"Morning", "Afternoon"}));
        QVERIFY(!delegate.viewContext()->hasChanges());
    }

    void quitWithoutChangesDoesNotSave()
    {
        AppDelegate delegate(m_path);
        QVERIFY(delegate.setUpApplication().isSuccess());
        QSignalSpy saved(delegate.viewContext(), &ManagedObjectContext::saved);
        QCOMPARE(delegate.applicationShouldTerminate(), AppDelegate::TerminateReply::Now);
        delegate.saveAction();
        QCOMPARE(saved.size(), 0);
    }

    void quitSavesChanges()
    {
        {
            AppDelegate delegate(m_path);
            QVERIFY(delegate.setUpApplication().isSuccess());
            delegate.taskStore()->taskList()->items().first()->setText(QStringLiteral("Early morning"));
            QCOMPARE(delegate.applicationShouldTerminate(), AppDelegate::TerminateReply::Now);
            QVERIFY(!delegate.viewContext()->hasChanges());
        }
        QCOMPARE(savedTexts(m_path, DayKey(Today)), (QStringList{"Early morning", "Afternoon"}));
    }

    void quitAfterAFailedSave_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<AppDelegate::TerminateReply>("reply");
        QTest::newRow("cancel") << QStringLiteral("Cancel") << AppDelegate::TerminateReply::Cancel;
        QTest::newRow("quit anyway") << QStringLiteral("Quit anyway") << AppDelegate::TerminateReply::Now;
    }
    void quitAfterAFailedSave()
    {
        QFETCH(QString, answer);
        QFETCH(AppDelegate::TerminateReply, reply);
        AppDelegate delegate(m_path);
        QVERIFY(delegate.setUpApplication().isSuccess());
        refuseText(m_path, QStringLiteral("Unsavable"));
        delegate.taskStore()->taskList()->items().first()->setText(QStringLiteral("Unsavable"));

        QString question;
        QString information;
        QTimer answering;
        connect(&answering, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box->objectName() != QStringLiteral("quitAnywayQuestion"))
                return;
            answering.stop();
            question = box->text();
            information = box->informativeText();
            for (QAbstractButton* button : box->buttons()) {
                if (button->text() == answer)
                    button->click();
            }
        });
        answering.start(10);

        QCOMPARE(delegate.applicationShouldTerminate(), reply);
        QCOMPARE(question, QStringLiteral("Could not save changes while quitting. Quit anyway?"));
        QCOMPARE(information,
                 QStringLiteral("Quitting now will lose any changes you have made since the last successful save"));
        QVERIFY(delegate.viewContext()->hasChanges());
        QCOMPARE(savedTexts(m_path, DayKey(Today)), (QStringList{"Morning", "Afternoon"}));
    }

    // The real program, as a user would start it, with entries in its default place.
    void unreadableStoreStopsTheProgram()
    {
        const QString store = dataHome() + QStringLiteral("/Ledgerly/Ledgerly.sqlite");
        QVERIFY(QDir().mkpath(QFileInfo(store).absolutePath()));
        const QByteArray garbage = QByteArray("This is not an entry store. ").repeated(200);
        {
            QFile file(store);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(garbage);
        }
        QProcess ledgerly;
        ledgerly.setProcessEnvironment(environment());
        ledgerly.start(QStringLiteral(LEDGERLY_BINARY), {});
        QVERIFY(ledgerly.waitForFinished(60000));
        QCOMPARE(ledgerly.exitStatus(), QProcess::NormalExit);
        QVERIFY(ledgerly.exitCode() != 0);
        const QString errors = QString::fromLocal8Bit(ledgerly.readAllStandardError());
        QVERIFY2(errors.contains(QStringLiteral("Unresolved error The entry store ") + store), qPrintable(errors));
        QCOMPARE(contents(store), garbage);
    }

    void terminationSignalQuitsCleanly_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
    }
    void terminationSignalQuitsCleanly()
    {
        QFETCH(int, signalNumber);
        const QString store = dataHome() + QStringLiteral("/Ledgerly/Ledgerly.sqlite");
        QVERIFY(QDir().mkpath(QFileInfo(store).absolutePath()));
        const QDateTime now = QDateTime::currentDateTime(); // the program runs on the real clock
        seed(store, {{QStringLiteral("Saved before"), now}});

        QProcess ledgerly;
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("ledgerly.app.debug=true"));
        ledgerly.setProcessEnvironment(env);
        ledgerly.setReadChannel(QProcess::StandardError);
        ledgerly.start(QStringLiteral(LEDGERLY_BINARY), {});
        QByteArray errors;
        while (!errors.contains("Launched")) {
            QVERIFY2(ledgerly.waitForReadyRead(60000), errors.constData());
            errors += ledgerly.readAllStandardError();
        }
        ::kill(pid_t(ledgerly.processId()), signalNumber);
        QVERIFY(ledgerly.waitForFinished(60000));
        QCOMPARE(ledgerly.exitStatus(), QProcess::NormalExit);
        QCOMPARE(ledgerly.exitCode(), 0);
        QCOMPARE(savedTexts(store, dayStart(now)), QStringList{"Saved before"});
    }

private:
    QString dataHome() const { return m_dir->filePath(QStringLiteral("data")); }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_dir->path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir->filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_dir->filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("QT_LOGGING_RULES"));
        return env;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

LEDGERLY_GUI_TEST_MAIN(TestAppDelegate)
#include "tst_appdelegate.moc"
