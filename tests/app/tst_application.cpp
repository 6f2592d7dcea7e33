#include "FakeApiServer.h"
#include "MessageBoxAnswer.h"
#include "StoreLimits.h"
#include "TestEnvironment.h"
#include "app/Application.h"
#include "app/Popover.h"
#include "core/Clock.h"
#include "integrations/GitConfiguration.h"
#include "integrations/GitSource.h"
#include "integrations/PullSources.h"
#include "journal/AlertContext.h"
#include "journal/EntryContext.h"
#include "journal/EntryStore.h"
#include "journal/Task.h"
#include "journal/TaskList.h"
#include "journal/TaskStore.h"
#include "platform/Settings.h"
#include "platform/oauth2/InMemoryTokenStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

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
    EntryStore container(QStringLiteral("Ledgerly"), path);
    QVERIFY(container.load().isSuccess());
    for (const auto& [text, date] : entries) {
        Task* task = container.context()->insertTask();
        task->setId(QUuid::createUuid());
        task->setText(text);
        task->setDate(date);
    }
    QVERIFY(container.context()->save().isSuccess());
}

QStringList savedTexts(const QString& path, DayKey day)
{
    EntryStore container(QStringLiteral("Ledgerly"), path);
    if (container.load().isFailure())
        return {QStringLiteral("<cannot open>")};
    return texts(container.context()->fetchTasks(day).value());
}

// Collects what this process writes to its standard output, until take().
class StandardOutput
{
public:
    StandardOutput()
    {
        std::fflush(stdout);
        if (m_file.open()) {
            m_saved = ::dup(STDOUT_FILENO);
            ::dup2(m_file.handle(), STDOUT_FILENO);
        }
    }
    ~StandardOutput() { take(); }
    StandardOutput(const StandardOutput&) = delete;
    StandardOutput& operator=(const StandardOutput&) = delete;

    QString take()
    {
        if (m_saved >= 0) {
            std::fflush(stdout);
            ::dup2(m_saved, STDOUT_FILENO);
            ::close(m_saved);
            m_saved = -1;
            m_file.seek(0);
            m_text = QString::fromLocal8Bit(m_file.readAll());
        }
        return m_text;
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
    QString m_text;
};

} // namespace

class TestApplication final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        m_clock = std::make_unique<ManualClock>(local(Today, QTime(10, 0)));
        m_dir = std::make_unique<QTemporaryDir>();
        m_path = m_dir->filePath(QStringLiteral("Ledgerly.sqlite"));
        seed(m_path, {{QStringLiteral("Afternoon"), local(Today, QTime(15, 0))},
                      {QStringLiteral("Morning"), local(Today, QTime(8, 0))},
                      {QStringLiteral("Yesterday"), local(Today.addDays(-1), QTime(9, 0))}});
    }
    void cleanup()
    {
        m_dir.reset();
        m_clock.reset();
    }

    void launchLoadsToday()
    {
        Application app(m_path, m_clock.get());
        QVERIFY(app.setUpApplication().isSuccess());
        QCOMPARE(app.today(), DayKey(Today));
        QCOMPARE(app.taskStore()->date(), DayKey(Today));
        QCOMPARE(app.taskStore()->dayTitle(), QStringLiteral("Today"));
        QCOMPARE(texts(app.taskStore()->taskList()->items()), (QStringList{"Morning", "Afternoon"}));
        QVERIFY(!app.entryContext()->hasChanges());
    }

    // The Git source is built with the application and asked by the pull once it has a folder to read.
    void gitSourceJoinsThePullWithAFolder()
    {
        Application app(m_path, m_clock.get());
        QVERIFY(app.setUpApplication().isSuccess());
        GitSource* git = app.gitSource();
        QVERIFY(git);
        QVERIFY(!app.pullSources()->pullSources().contains(git));
        app.togglePopover();
        QVERIFY(app.popover()->findChild<QWidget*>(QStringLiteral("integrationConfigurationView Git")));
        app.togglePopover();

        git->configuration()->addFolder(m_dir->path());
        QVERIFY(app.pullSources()->pullSources().contains(git));
        git->configuration()->removeFolder(m_dir->path());
        QVERIFY(!app.pullSources()->pullSources().contains(git));
    }

    // The icon comes first: the interface is built when the popover first opens, once, and kept.
    void thePanelIsBuiltOnFirstOpen()
    {
        Application app(m_path, m_clock.get());
        QVERIFY(app.setUpApplication().isSuccess());
        QVERIFY(!app.popover()->content());
        app.togglePopover();
        QWidget* panel = app.popover()->content();
        QVERIFY(panel);
        QVERIFY(app.popover()->findChild<QWidget*>(QStringLiteral("integrationConfigurationView Git")));
        app.togglePopover();
        app.togglePopover();
        QCOMPARE(app.popover()->content(), panel);
        app.togglePopover();
    }

    void quitWithoutChangesDoesNotSave()
    {
        Application app(m_path, m_clock.get());
        QVERIFY(app.setUpApplication().isSuccess());
        QSignalSpy saved(app.entryContext(), &EntryContext::saved);
        QCOMPARE(app.askToQuit(), Application::TerminateReply::Now);
        app.saveAction();
        QCOMPARE(saved.size(), 0);
    }

    void quitSavesChanges()
    {
        {
            Application app(m_path, m_clock.get());
            QVERIFY(app.setUpApplication().isSuccess());
            app.taskStore()->taskList()->items().first()->setText(QStringLiteral("Early morning"));
            QCOMPARE(app.askToQuit(), Application::TerminateReply::Now);
            QVERIFY(!app.entryContext()->hasChanges());
        }
        QCOMPARE(savedTexts(m_path, DayKey(Today)), (QStringList{"Early morning", "Afternoon"}));
    }

    // A full disk: closing the popover says why the save failed and keeps the changes; quitting asks; once
    // there is room the changes are saved.
    void fullDisk()
    {
        const QString path = m_dir->filePath(QStringLiteral("Full.sqlite"));
        seed(path, {{QStringLiteral("Morning"), local(Today, QTime(8, 0))}});

        Application app(path, m_clock.get());
        QVERIFY(app.setUpApplication().isSuccess());
        app.togglePopover();
        QVERIFY(app.popover()->isVisible());
        const QString big(256 * 1024, u'b');
        app.taskStore()->taskList()->items().first()->setText(big);
        std::optional<test::FullDisk> disk(std::in_place, app.entryStore()->connectionName());
        QVERIFY(disk->isFull());

        StandardOutput output;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                               "^Could not save the entries: Cannot save an entry: database or disk")));
        app.togglePopover();
        const QString printed = output.take();
        // The user sees it too, when the panel opens next.
        QVERIFY(app.alertContext()->message().value_or(QString()).startsWith(
            QStringLiteral("Your changes could not be saved: Cannot save an entry: database or disk is full")));
        QVERIFY(!app.popover()->isVisible());
        // (The test's own log goes to standard output too.)
        QVERIFY2(printed.contains(
                     QStringLiteral("\nFailed to save context Cannot save an entry: database or disk is full\n")),
                 qPrintable(printed));
        QVERIFY(app.entryContext()->hasChanges());
        QCOMPARE(savedTexts(path, DayKey(Today)), QStringList{"Morning"});

        test::MessageBoxAnswer answer(QStringLiteral("quitAnywayQuestion"), QStringLiteral("Cancel"));
        QCOMPARE(app.askToQuit(), Application::TerminateReply::Cancel);
        QCOMPARE(answer.text, QStringLiteral("Could not save changes while quitting. Quit anyway?"));
        QVERIFY(app.entryContext()->hasChanges());

        disk.reset();
        QCOMPARE(app.askToQuit(), Application::TerminateReply::Now);
        QVERIFY(!app.entryContext()->hasChanges());
        QVERIFY(savedTexts(path, DayKey(Today)) == QStringList{big});
    }

    // Quitting while a pull waits for GitHub: the pull is cancelled and awaited before the integrations go
    // (the sanitizers see to the rest), what it brings later is dropped, and the entries made are saved.
    void quitDuringASlowPull_data()
    {
        QTest::addColumn<QString>("held");
        QTest::newRow("waiting for the user") << QStringLiteral("/user");
        QTest::newRow("waiting for the events") << QStringLiteral("/users/octocat/events");
    }
    void quitDuringASlowPull()
    {
        QFETCH(QString, held);
        test::FakeApiServer github;
        github.setHandler([](const test::HttpRequest& request) {
            if (request.path == QLatin1String("/user"))
                return test::HttpResponse::json(200, R"({"login": "octocat", "id": 1})");
            const QJsonObject event{
                {"id", "1"},
                {"type", "PullRequestEvent"},
                {"created_at", "2026-03-05T09:00:00Z"},
                {"payload",
                 QJsonObject{{"action", "opened"}, {"pull_request", QJsonObject{{"id", 7}, {"title", "Late"}}}}}};
            return test::HttpResponse::json(200, QJsonDocument(QJsonArray{event}).toJson());
        });
        github.hold([held](const test::HttpRequest& request) { return request.path == held; });
        const QString info = m_dir->filePath(QStringLiteral("info.json"));
        {
            QFile file(info);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QJsonDocument(QJsonObject{{"GitHub Client ID", "id"},
                                                 {"GitHub Client Secret", "secret"},
                                                 {"GitHub API URL", github.url().toString()}})
                           .toJson());
        }
        qputenv("LEDGERLY_INFO", info.toLocal8Bit());
        InMemoryTokenStore tokenStore;
        TokenSet tokens;
        tokens.accessToken = QStringLiteral("token");
        tokenStore.write(QStringLiteral("GitHub"), tokens);
        Settings::setBool(QString::fromLatin1(Settings::Keys::ActivePull), true);

        {
            Application app(m_path, m_clock.get(), &tokenStore);
            QVERIFY(app.setUpApplication().isSuccess());
            QVERIFY(app.taskStore()->isPulling());
            QTRY_VERIFY(github.waiting([held](const test::HttpRequest& request) { return request.path == held; }) > 0);
            app.taskStore()->taskList()->items().first()->setText(QStringLiteral("Early morning"));
            QCOMPARE(app.askToQuit(), Application::TerminateReply::Now);
        }
        github.releaseHeld();
        QCoreApplication::processEvents();

        qunsetenv("LEDGERLY_INFO");
        Settings::remove(QString::fromLatin1(Settings::Keys::ActivePull));
        QCOMPARE(savedTexts(m_path, DayKey(Today)), (QStringList{"Early morning", "Afternoon"}));
    }

    // The real program started a second time with a URL hands it to the running one through the local
    // socket. A URL longer than the socket takes is refused by the second process (a URL of megabytes cannot
    // even be passed: Linux takes at most 128 KiB per argument); hostile ones are ignored; the running one
    // goes on and quits cleanly.
    void secondLaunchWithHostileUrls()
    {
        const QString runtime = m_dir->filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkpath(runtime));
        QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        QProcessEnvironment firstEnv = env;
        firstEnv.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("ledgerly.app.debug=true"));

        QProcess first;
        first.setProcessEnvironment(firstEnv);
        first.setReadChannel(QProcess::StandardError);
        first.start(QStringLiteral(LEDGERLY_BINARY), {});
        QByteArray errors;
        while (!errors.contains("Launched")) {
            QVERIFY2(first.waitForReadyRead(60000), errors.constData());
            errors += first.readAllStandardError();
        }

        const auto launch = [&env](const QString& url) {
            QProcess second;
            second.setProcessEnvironment(env);
            second.start(QStringLiteral(LEDGERLY_BINARY), {url});
            if (!second.waitForFinished(60000) || second.exitStatus() != QProcess::NormalExit)
                return std::pair<int, QString>(-1, QStringLiteral("did not end"));
            return std::pair<int, QString>(second.exitCode(), QString::fromLocal8Bit(second.readAllStandardError()));
        };
        // What the second process does: hands the URL over and ends with 0, refuses it and ends with 1, or
        // takes it for a mistyped command and ends with 2.
        const QList<std::pair<QString, int>> urls{
            {QStringLiteral("ledgerly://oauth2/GitHub?state=x&code=") + QString(128 * 1024 - 100, u'a'), 1},
            {QStringLiteral("ledgerly://open\n") + QStringLiteral("ledgerly://oauth2/GitHub"), 1},
            {QStringLiteral("ledgerly://open?") + QString(60 * 1024, u'b'), 0},
            {QStringLiteral("ledgerly://oauth2/GitHub?code=abc&state=forged"), 0},
            {QStringLiteral("ledgerly://\u202e\r%00%ff/\u2028\u0001"), 0},
            {QStringLiteral("LEDGERLY://oauth2/GitHub"), 0},
            {QStringLiteral("not a URL at all"), 2},
            {QString(), 0},
        };
        for (const auto& [url, exitCode] : urls) {
            const auto [code, said] = launch(url);
            QVERIFY2(code == exitCode,
                     qPrintable(QStringLiteral("%1 (a URL of %2 characters)").arg(said).arg(url.size())));
            if (exitCode == 1)
                QVERIFY2(said.contains(QStringLiteral("did not take the request")), qPrintable(said));
            QCOMPARE(first.state(), QProcess::Running);
        }

        ::kill(pid_t(first.processId()), SIGTERM);
        QVERIFY(first.waitForFinished(60000));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);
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

    // The settings file is read once at start-up, not once per setting: strace lists every call that names it.
    void settingsFileReadOnceAtStartUp()
    {
        const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
        if (strace.isEmpty())
            QSKIP("strace is not installed");
        const QString config = m_dir->filePath(QStringLiteral("config/Ledgerly/Ledgerly.conf"));
        QVERIFY(QDir().mkpath(QFileInfo(config).absolutePath()));
        {
            QFile file(config); // a returning user's settings, so that the start writes nothing
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[General]\nStart%20At%20Login%20Offered=true\nActive%20Pull=true\n");
        }
        const QString log = m_dir->filePath(QStringLiteral("strace.log"));
        QProcess ledgerly;
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("ledgerly.app.debug=true"));
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   QStringLiteral("detect_leaks=0")); // LeakSanitizer cannot trace a traced process
        ledgerly.setProcessEnvironment(env);
        ledgerly.setReadChannel(QProcess::StandardError);
        ledgerly.start(strace, {QStringLiteral("-f"), QStringLiteral("-e"), QStringLiteral("trace=file"),
                                QStringLiteral("-o"), log, QStringLiteral(LEDGERLY_BINARY)});
        QByteArray errors;
        while (!errors.contains("Launched")) {
            QVERIFY2(ledgerly.waitForReadyRead(60000), errors.constData());
            errors += ledgerly.readAllStandardError();
        }
        const QList<QByteArray> lines = contents(log).split('\n');
        const pid_t traced = pid_t(lines.value(0).split(' ').value(0).toInt());
        QVERIFY(traced > 0);
        ::kill(traced, SIGTERM);
        QVERIFY(ledgerly.waitForFinished(60000));

        int opens = 0;
        int calls = 0;
        for (const QByteArray& line : lines) {
            if (!line.contains("Ledgerly.conf\""))
                continue;
            ++calls;
            opens += line.contains("open") ? 1 : 0;
        }
        QCOMPARE(opens, 1);
        // A QSettings made per call looks at the file about ten times each, hundreds in a start.
        QVERIFY2(calls < 30, qPrintable(QString::number(calls)));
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

    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

LEDGERLY_GUI_TEST_MAIN(TestApplication)
#include "tst_application.moc"
