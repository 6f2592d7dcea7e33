#include "GitFixture.h"
#include "TestEnvironment.h"
#include "integrations/EventConfiguration.h"
#include "integrations/GitConfiguration.h"
#include "integrations/GitLog.h"
#include "integrations/GitProcesses.h"
#include "integrations/GitRepositoryFinder.h"
#include "integrations/GitSource.h"
#include "platform/Settings.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <sys/stat.h>
#include <unistd.h>

using namespace ledgerly;
using namespace ledgerly::test;

namespace {

// The day every test pulls: a local calendar day, whatever TZ the test runs under.
const DayKey day(QDate(2026, 3, 5));

QDateTime dayStart()
{
    return day.localStart();
}

QDateTime dayEnd()
{
    return day.localEnd();
}

struct Pulled
{
    std::optional<Result<PulledDay>> result;
    bool completedOnGuiThread = false;
};

// Observes one pull of the day and waits for it on the GUI thread (bounded).
Pulled pull(GitSource& source)
{
    auto pulled = std::make_shared<Pulled>();
    QThread* gui = QThread::currentThread();
    source.pullDay(day).observe([pulled, gui](Result<PulledDay> result) {
        const bool onGui = QThread::currentThread() == gui;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [pulled, result, onGui] {
                pulled->result = result;
                pulled->completedOnGuiThread = onGui;
            },
            Qt::QueuedConnection);
    });
    (void)QTest::qWaitFor([&] { return pulled->result.has_value(); }, 60'000);
    return *pulled;
}

QStringList labels(const QList<EventData>& events)
{
    QStringList result;
    for (const EventData& event : events)
        result << event.label.value_or(QString());
    result.sort();
    return result;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Every file under path with its size, time of change and content: what a reader must leave as it was.
QStringList snapshot(const QString& path)
{
    QStringList files;
    QDirIterator it(path, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        QByteArray digest;
        if (info.isFile()) {
            QFile file(info.filePath());
            if (file.open(QIODevice::ReadOnly))
                digest = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
        }
        files << QStringLiteral("%1 %2 %3 %4")
                     .arg(info.filePath())
                     .arg(info.size())
                     .arg(info.lastModified().toMSecsSinceEpoch())
                     .arg(QString::fromLatin1(digest));
    }
    files.sort();
    return files;
}

// The day pulled from folders for authors by a source of its own: its result, which must be there.
PulledDay pulledFrom(const QStringList& folders, const QStringList& authors = {me.email})
{
    GitConfiguration configuration;
    configuration.setFolders(folders);
    configuration.setAuthors(authors);
    GitSource source(&configuration);
    const Pulled pulled = pull(source);
    if (!pulled.result || pulled.result->isFailure()) {
        qWarning("the pull failed: %s",
                 pulled.result ? qPrintable(pulled.result->error().message()) : "it did not complete");
        return {};
    }
    return pulled.result->value();
}

// Whether a process of this machine runs with path among its arguments (as `git -C path` does).
bool gitRunsIn(const QString& path)
{
    const QByteArray argument = '\0' + QFile::encodeName(path) + '\0';
    for (const QString& process : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(process));
        if (process.front().isDigit() && commandLine.open(QIODevice::ReadOnly) &&
            commandLine.readAll().contains(argument))
            return true;
    }
    return false;
}

// PATH for the rest of a scope (the source looks git up at each pull).
class PathForScope
{
public:
    explicit PathForScope(const QByteArray& path)
        : m_saved(qgetenv("PATH"))
    {
        qputenv("PATH", path);
    }
    ~PathForScope() { qputenv("PATH", m_saved); }
    PathForScope(const PathForScope&) = delete;
    PathForScope& operator=(const PathForScope&) = delete;

private:
    QByteArray m_saved;
};

void damage(const QString& file)
{
    QFile object(file);
    QVERIFY(object.open(QIODevice::WriteOnly | QIODevice::Truncate));
    object.write("this is not a zlib stream");
}

} // namespace

// The Git source on repositories built here with git: which commits of a day count, how they become entries,
// which repositories are left out with a line of failure, and that reading changes nothing.
class GitSourceTest final : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    // The repository most cases read: a day of work on two branches, a merge by a colleague, a mirror.
    QString m_work;
    QStringList m_workDay; // hashes of the commits that count, each once
    QString m_eastCommit;
    QString m_myPullRequestMerge;
    QString m_myBranchMerge;
    // A history a week old below a commit of the day, with its oldest commit damaged.
    QString m_history;
    QString m_historyDay;

    QString folder(const QString& name) const { return m_dir.filePath(name); }

    // The labels of the day's entries from one repository, which must be read without a notice.
    QStringList labelsFrom(const QString& path) const
    {
        const PulledDay pulled = pulledFrom({path});
        if (!pulled.notices.isEmpty())
            qWarning("%s", qPrintable(pulled.notices.join(QLatin1Char('\n'))));
        return pulled.notices.isEmpty() ? labels(pulled.events) : QStringList{QStringLiteral("notices")};
    }

    // A repository whose .git/config is a named pipe that no one writes to.
    QString hangingRepository()
    {
        const QString path = folder(QStringLiteral("hanging"));
        if (!QFileInfo::exists(path)) {
            GitFixture repo(path);
            repo.init();
            repo.commit(QStringLiteral("Today"), me, dayStart().addSecs(3600), 0);
            QFile::remove(path + QStringLiteral("/.git/config"));
            if (::mkfifo(QFile::encodeName(path + QStringLiteral("/.git/config")).constData(), 0600) != 0)
                qWarning("no named pipe: %s", strerror(errno));
        }
        return QFileInfo(path).canonicalFilePath();
    }

    QString buildHistory()
    {
        GitFixture repo(folder(QStringLiteral("history")));
        repo.init();
        const QString oldest = repo.commit(QStringLiteral("Start"), me, dayStart().addDays(-14), 0);
        repo.commit(QStringLiteral("Last week"), me, dayStart().addDays(-7), 0);
        m_historyDay = repo.commit(QStringLiteral("Today"), me, dayStart().addSecs(3600), 0);
        damage(repo.looseObjectFile(oldest));
        return repo.path();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        GitFixture repo(folder(QStringLiteral("work")));
        repo.init();
        m_work = repo.path();
        const QDateTime start = dayStart();
        const QDateTime end = dayEnd();

        repo.commit(QStringLiteral("The day before"), me, start.addSecs(-1), 14 * 60);
        // The same day written in three offsets from UTC.
        m_eastCommit = repo.commit(QStringLiteral("Early in the east"), me, start.addSecs(60), 5 * 60 + 30);
        const QString utc = repo.commit(QStringLiteral("At noon from work"), meAtWork, start.addSecs(12 * 3600), 0);
        repo.commit(QStringLiteral("A colleague's fix"), colleague, start.addSecs(13 * 3600), 60);

        // A branch of its own, also held by a remote-tracking branch: its commits count once.
        repo.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("topic")});
        const QString topic = repo.commit(QStringLiteral("Work on the topic"), me, start.addSecs(14 * 3600), -8 * 60);
        repo.git({QStringLiteral("update-ref"), QStringLiteral("refs/remotes/origin/topic"), topic});
        repo.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main")});
        const QString colleagueMerge = repo.merge(QStringLiteral("topic"), QStringLiteral("Merge branch 'topic'"),
                                                  colleague, start.addSecs(15 * 3600));

        repo.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("side")});
        const QString side = repo.commit(QStringLiteral("Side work"), me, start.addSecs(16 * 3600), 0);
        repo.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main")});
        m_myPullRequestMerge = repo.merge(QStringLiteral("side"), QStringLiteral("Merge pull request #7 from me/side"),
                                          me, start.addSecs(17 * 3600));
        repo.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("other")});
        repo.commit(QStringLiteral("Other work"), colleague, start.addSecs(17 * 3600 + 60), 0);
        repo.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main")});
        m_myBranchMerge =
            repo.merge(QStringLiteral("other"), QStringLiteral("Merge branch 'other'"), me, start.addSecs(18 * 3600));

        const QString west = repo.commit(QStringLiteral("Late in the west"), me, end.addSecs(-1), -10 * 60);
        repo.commit(QStringLiteral("The day after"), me, end, -11 * 60);
        QVERIFY(!colleagueMerge.isEmpty() && !west.isEmpty());
        m_workDay = sorted({m_eastCommit, utc, topic, side, m_myPullRequestMerge, m_myBranchMerge, west});
        m_history = buildHistory();
    }

    // git prints the offset the commit was written in, whatever it is: what no clock has reads as UTC.
    void authorDatesAreReadAsGitPrintsThem_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("offsetSeconds");
        QTest::newRow("east, half an hour") << QByteArray("1700000000 +0530") << true << (5 * 60 + 30) * 60;
        QTest::newRow("west") << QByteArray("1700000000 -0830") << true << -(8 * 60 + 30) * 60;
        QTest::newRow("the furthest east a clock goes") << QByteArray("1700000000 +1400") << true << 14 * 3600;
        QTest::newRow("beyond it") << QByteArray("1700000000 +1401") << true << 0;
        QTest::newRow("+2500") << QByteArray("1700000000 +2500") << true << 0;
        QTest::newRow("-9959") << QByteArray("1700000000 -9959") << true << 0;
        QTest::newRow("+9999") << QByteArray("1700000000 +9999") << true << 0;
        QTest::newRow("minutes past 59") << QByteArray("1700000000 +0075") << true << 0;
        QTest::newRow("no offset") << QByteArray("1700000000") << true << 0;
        QTest::newRow("offset not a number") << QByteArray("1700000000 +ab00") << true << 0;
        QTest::newRow("seconds not a number") << QByteArray("soon +0000") << false << 0;
        QTest::newRow("empty") << QByteArray() << false << 0;
    }

    void authorDatesAreReadAsGitPrintsThem()
    {
        QFETCH(QByteArray, raw);
        QFETCH(bool, valid);
        QFETCH(int, offsetSeconds);
        const QDateTime date = GitLog::authorDate(raw);
        QCOMPARE(date.isValid(), valid);
        if (!valid)
            return;
        // The moment is git's whatever the offset.
        QCOMPARE(date.toSecsSinceEpoch(), 1700000000);
        QCOMPARE(date.offsetFromUtc(), offsetSeconds);
    }

    void rulesTurnSummariesIntoEntries_data()
    {
        QTest::addColumn<QString>("summary");
        QTest::addColumn<std::optional<QString>>("text");
        QTest::newRow("pull request merge") << QStringLiteral("Merge pull request #12 from alice/topic")
                                            << std::optional(QStringLiteral("Merged #12 from alice/topic"));
        QTest::newRow("branch merge") << QStringLiteral("Merge branch 'main' into topic") << std::optional<QString>();
        QTest::newRow("merge of a pull") << QStringLiteral("Merge remote-tracking branch 'origin/main'")
                                         << std::optional<QString>();
        QTest::newRow("commit") << QStringLiteral("Fix the crash on start")
                                << std::optional(QStringLiteral("Committed Fix the crash on start"));
        QTest::newRow("merge words later on")
            << QStringLiteral("Explain Merge branch in the docs")
            << std::optional(QStringLiteral("Committed Explain Merge branch in the docs"));
        QTest::newRow("pull request without a number")
            << QStringLiteral("Merge pull request from nowhere")
            << std::optional(QStringLiteral("Committed Merge pull request from nowhere"));
    }

    void rulesTurnSummariesIntoEntries()
    {
        QFETCH(QString, summary);
        QFETCH(std::optional<QString>, text);
        GitConfiguration configuration;
        GitSource source(&configuration);
        GitSource::Rules rules;
        for (EventConfiguration* rule : source.eventConfigurationList())
            rules.append(std::shared_ptr<EventConfiguration>(rule, [](EventConfiguration*) {}));
        const Result<std::optional<QString>> made = GitSource::entryText(rules, summary);
        QVERIFY(made.isSuccess());
        QCOMPARE(made.value(), text);
    }

    void pullMakesOneLabelledEntryPerCommitOffTheGuiThread()
    {
        // A clone holds the same commits (on its remote-tracking branches): each is still one entry.
        const QString clone = folder(QStringLiteral("clones/work"));
        GitFixture(folder(QStringLiteral("clones")))
            .git({QStringLiteral("clone"), QStringLiteral("-q"), m_work, clone});
        GitConfiguration configuration;
        configuration.setFolders({m_work, folder(QStringLiteral("clones"))});
        // Identities match without regard to case; the second one brings the commit made at work.
        configuration.setAuthors({QStringLiteral("ME@example.com"), meAtWork.email});
        GitSource source(&configuration);
        const Pulled pulled = pull(source);
        QVERIFY(pulled.result && pulled.result->isSuccess());
        QVERIFY(!pulled.completedOnGuiThread);
        const PulledDay& result = pulled.result->value();
        QVERIFY2(result.notices.isEmpty(), qPrintable(result.notices.join(QLatin1Char('\n'))));

        // Every branch is read, each commit once; the user's branch merge makes no entry; everything else
        // does, labelled with its hash.
        QStringList expected = m_workDay;
        expected.removeAll(m_myBranchMerge);
        QCOMPARE(labels(result.events), expected);
        for (const EventData& event : result.events) {
            if (event.label == m_myPullRequestMerge)
                QCOMPARE(event.text, QStringLiteral("Merged #7 from me/side"));
            else
                QVERIFY2(event.text.startsWith(QLatin1String("Committed ")), qPrintable(event.text));
            QCOMPARE(DayKey::of(event.date), day);
            // The author's own offset survives, so the entry shows the time the author saw.
            if (event.label == m_eastCommit) {
                QCOMPARE(event.date.offsetFromUtc(), (5 * 60 + 30) * 60);
                QCOMPARE(event.text, QStringLiteral("Committed Early in the east"));
            }
        }

        // Without the second identity, the commit made at work is not the user's.
        QCOMPARE(pulledFrom({m_work}).events.size(), expected.size() - 1);

        // An edit of a rule is seen by the next pull.
        source.eventConfigurationList().constLast()->setTemplateText(QStringLiteral("Did $summary"));
        const Pulled again = pull(source);
        QVERIFY(again.result && again.result->isSuccess());
        for (const EventData& event : again.result->value().events)
            QVERIFY(event.label == m_myPullRequestMerge || event.text.startsWith(QLatin1String("Did ")));
        source.eventConfigurationList().constLast()->setTemplateText(QStringLiteral("Committed $summary"));

        // A rule that does not compile fails the pull with its own error.
        source.eventConfigurationList().constFirst()->setPattern(QStringLiteral("("));
        const Pulled broken = pull(source);
        QVERIFY(broken.result && broken.result->isFailure());
        source.eventConfigurationList().constFirst()->setPattern(
            QStringLiteral("^Merge pull request (?<prinfo>#[0-9]+ from .*)"));
    }

    // The source and its configuration go while pulls run (the user removes it, Ledgerly quits): each pull
    // still completes once, with the day or as stopped, and nothing it uses is gone from under it.
    void pullsOutliveTheirSource()
    {
        auto results = std::make_shared<QList<Result<PulledDay>>>();
        const auto keep = [results](Result<PulledDay> result) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [results, result] { results->append(result); }, Qt::QueuedConnection);
        };
        {
            GitConfiguration configuration;
            configuration.setFolders({m_work, m_history});
            configuration.setAuthors({me.email});
            auto source = std::make_unique<GitSource>(&configuration);
            for (int i = 0; i < 3; ++i)
                source->pullDay(day).observe(keep);
            // A pull observed after the source is gone runs without it.
            const Future<PulledDay> late = source->pullDay(day);
            source.reset();
            late.observe(keep);
        }
        QTRY_COMPARE_WITH_TIMEOUT(results->size(), 4, 60'000);
        for (const Result<PulledDay>& result : std::as_const(*results)) {
            if (result.isFailure())
                QCOMPARE(result.error().message(), QStringLiteral("Git: the pull was stopped."));
            else
                QVERIFY2(result.value().notices.isEmpty(), qPrintable(result.value().notices.join(QLatin1Char('\n'))));
        }
    }

    void repositoriesThatCanStillBeRead_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("bare") << QStringLiteral("bare");
        QTest::newRow("shallow") << QStringLiteral("shallow");
        QTest::newRow("rebase in progress, index locked") << QStringLiteral("rebasing");
        QTest::newRow("commit dates out of order") << QStringLiteral("skewed");
        QTest::newRow("SHA-256") << QStringLiteral("sha256");
        QTest::newRow("no commit yet") << QStringLiteral("empty");
    }

    // None of these stops the history from being read, so none is a failure.
    void repositoriesThatCanStillBeRead()
    {
        QFETCH(QString, kind);
        const QString path = folder(QStringLiteral("readable-") + kind);
        QStringList expected;
        GitFixture source(folder(QStringLiteral("origin-") + kind));
        source.init();
        source.commit(QStringLiteral("Yesterday"), me, dayStart().addSecs(-3600), 0);
        const QString today = source.commit(QStringLiteral("Today"), me, dayStart().addSecs(3600), 0);
        GitFixture repo(path);
        if (kind == QLatin1String("bare")) {
            repo.git({QStringLiteral("clone"), QStringLiteral("-q"), QStringLiteral("--bare"), source.path(), path});
            expected = {today};
        } else if (kind == QLatin1String("shallow")) {
            repo.git({QStringLiteral("clone"), QStringLiteral("-q"), QStringLiteral("--depth"), QStringLiteral("1"),
                      QStringLiteral("file://") + source.path(), path});
            expected = {today};
        } else if (kind == QLatin1String("rebasing")) {
            repo.git({QStringLiteral("clone"), QStringLiteral("-q"), source.path(), path});
            QProcessEnvironment editor;
            editor.insert(QStringLiteral("GIT_SEQUENCE_EDITOR"), QStringLiteral("sed -i -e 1s/^pick/edit/"));
            repo.git({QStringLiteral("rebase"), QStringLiteral("-q"), QStringLiteral("-i"), QStringLiteral("HEAD~1")},
                     editor);
            QVERIFY(QFileInfo::exists(path + QStringLiteral("/.git/rebase-merge")));
            // Made during the rebase: only the detached HEAD holds it.
            const QString detached = repo.commit(QStringLiteral("During the rebase"), me, dayStart().addSecs(7200), 0);
            QFile lock(path + QStringLiteral("/.git/index.lock"));
            QVERIFY(lock.open(QIODevice::WriteOnly));
            expected = {today, detached};
        } else if (kind == QLatin1String("sha256")) {
            repo.git({QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("--object-format=sha256")});
            const QString first = repo.commit(QStringLiteral("First"), me, dayStart().addSecs(600), 0);
            const QString second = repo.commit(QStringLiteral("Second"), me, dayStart().addSecs(1200), 0);
            QCOMPARE(second.size(), 64);
            expected = {first, second};
        } else if (kind == QLatin1String("empty")) {
            repo.init();
        } else {
            repo.init();
            // Authored in the day but committed a day later; its child's clock was nearly a day behind.
            const QString parent = repo.commit(QStringLiteral("Parent"), me, dayStart().addSecs(600), 0,
                                               dayStart().addSecs(600 + 24 * 3600));
            repo.commit(QStringLiteral("Child"), colleague, dayStart().addSecs(-20 * 3600), 0);
            expected = {parent};
        }
        QCOMPARE(labelsFrom(path), sorted(expected));
    }

    void walkStopsBeforeOlderHistory()
    {
        // The damaged commit two weeks back is never reached: git's walk ends a day before the day starts.
        QCOMPARE(labelsFrom(m_history), QStringList{m_historyDay});
    }

    void unreadableRepositoriesAreLeftOutWithOneLineEach_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("vanished folder") << QStringLiteral("vanished") << QStringLiteral("the folder does not exist");
        QTest::newRow("a file, not a folder") << QStringLiteral("file") << QStringLiteral("it is not a folder");
        QTest::newRow("no repository in it")
            << QStringLiteral("empty") << QStringLiteral("no repository was found in it (3 folders deep)");
        // git's verdict, not the errors that led to it.
        QTest::newRow("damaged object") << QStringLiteral("damaged") << QStringLiteral("fatal: loose object ");
        QTest::newRow("branch at a missing commit") << QStringLiteral("missing") << QStringLiteral("fatal: bad object");
        QTest::newRow("not a repository")
            << QStringLiteral("not-a-repository") << QStringLiteral("fatal: not a git repository");
        const QString dubious = QStringLiteral("fatal: detected dubious ownership in repository at");
        if (::geteuid() == 0)
            QTest::newRow("owned by another user") << QStringLiteral("foreign") << dubious;
        else
            QTest::newRow("unreadable folder") << QStringLiteral("unreadable") << QStringLiteral("permission denied");
        // Where the test cannot hand a repository to another user, and on every run besides: a git that answers
        // for one repository as git does for a foreign one.
        QTest::newRow("safe.directory refusal") << QStringLiteral("refused") << dubious;
    }

    void unreadableRepositoriesAreLeftOutWithOneLineEach()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QString path = folder(QStringLiteral("bad-") + kind);
        if (kind == QLatin1String("file")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (kind == QLatin1String("empty")) {
            QVERIFY(QDir().mkpath(path + QStringLiteral("/a/b/c/d/too-deep/.git")));
        } else if (kind == QLatin1String("damaged") || kind == QLatin1String("missing")) {
            GitFixture repo(path);
            repo.init();
            const QString today = repo.commit(QStringLiteral("Today"), me, dayStart().addSecs(3600), 0);
            if (kind == QLatin1String("damaged")) {
                damage(repo.looseObjectFile(today));
            } else {
                QFile branch(path + QStringLiteral("/.git/refs/heads/lost"));
                QVERIFY(branch.open(QIODevice::WriteOnly));
                branch.write("0123456789abcdef0123456789abcdef01234567\n");
            }
            path = QFileInfo(path).canonicalFilePath();
        } else if (kind == QLatin1String("unreadable")) {
            QVERIFY(QDir().mkpath(path));
            QFile::setPermissions(path, QFileDevice::Permissions());
        } else if (kind == QLatin1String("not-a-repository")) {
            QVERIFY(QDir().mkpath(path + QStringLiteral("/.git")));
            path = QFileInfo(path).canonicalFilePath();
        } else if (kind == QLatin1String("foreign") || kind == QLatin1String("refused")) {
            GitFixture repo(path);
            repo.init();
            repo.commit(QStringLiteral("Today"), me, dayStart().addSecs(3600), 0);
            path = QFileInfo(path).canonicalFilePath();
        }
        std::optional<PathForScope> fakeGit;
        if (kind == QLatin1String("foreign")) {
            QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
            while (it.hasNext())
                QVERIFY(::lchown(QFile::encodeName(it.next()).constData(), 65534, 65534) == 0);
        } else if (kind == QLatin1String("refused")) {
            const QString bin = folder(QStringLiteral("fake-bin"));
            QVERIFY(QDir().mkpath(bin));
            QFile script(bin + QStringLiteral("/git"));
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write(QStringLiteral("#!/bin/sh\n"
                                        "for a; do\n"
                                        "  if [ \"$a\" = '%1' ]; then\n"
                                        "    echo \"fatal: detected dubious ownership in repository at '%1'\" >&2\n"
                                        "    echo 'To add an exception for this directory, call:' >&2\n"
                                        "    exit 128\n"
                                        "  fi\n"
                                        "done\n"
                                        "exec '%2' \"$@\"\n")
                             .arg(path, QStandardPaths::findExecutable(QStringLiteral("git")))
                             .toUtf8());
            script.close();
            QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
            fakeGit.emplace(bin.toUtf8() + ':' + qgetenv("PATH"));
        }

        GitConfiguration configuration;
        configuration.setFolders({path, m_history});
        configuration.setAuthors({me.email});
        GitSource source(&configuration);
        const Pulled pulled = pull(source);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(pulled.result && pulled.result->isSuccess());
        const PulledDay& result = pulled.result->value();
        QCOMPARE(result.notices.size(), 1);
        const QString line = result.notices.first();
        const QString start = QStringLiteral("Git: %1 could not be read: ").arg(path);
        QVERIFY2(line.startsWith(start) && line.contains(reason), qPrintable(line));
        QVERIFY2(!line.contains(QLatin1Char('\n')), qPrintable(line));
        // The healthy repository beside it is pulled all the same.
        QCOMPARE(labels(result.events), QStringList{m_historyDay});

        // pullEvents, which has no room for a partial result, fails with the same line.
        Future<QList<EventData>> strict = source.pullEvents(day);
        std::optional<Result<QList<EventData>>> outcome;
        strict.observe([&outcome](Result<QList<EventData>> r) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [&outcome, r] { outcome = r; }, Qt::QueuedConnection);
        });
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 60'000);
        QVERIFY(outcome->isFailure());
        QCOMPARE(outcome->error().message(), line);
    }

    void gitMissingFromThePathIsOneLine()
    {
        const QString empty = folder(QStringLiteral("no-git-here"));
        QVERIFY(QDir().mkpath(empty));
        const PathForScope path(empty.toUtf8());
        const PulledDay pulled = pulledFrom({m_history});
        QCOMPARE(pulled.notices, QStringList{QStringLiteral("Git: the git command was not found")});
        QVERIFY(pulled.events.isEmpty());
        // Nor is there a default author without git.
        QCOMPARE(GitConfiguration::globalAuthorEmail(), QString());
    }

    // git opens .git/config first thing, and opening a named pipe waits for a writer that never comes. Its
    // repository is reported once its git has been killed at the time limit; the others are pulled meanwhile.
    void aRepositoryThatHangsIsReportedAfterTheTimeLimit()
    {
        const QString hung = hangingRepository();
        GitConfiguration configuration;
        configuration.setFolders({hung, m_history, m_work});
        configuration.setAuthors({me.email});
        GitSource source(&configuration, std::chrono::milliseconds(1500));
        const Pulled pulled = pull(source);
        QVERIFY(pulled.result && pulled.result->isSuccess());
        const PulledDay& result = pulled.result->value();
        QCOMPARE(result.notices, QStringList{QStringLiteral("Git: %1 did not answer in 1.5 s").arg(hung)});
        QVERIFY(labels(result.events).contains(m_historyDay));
        QVERIFY(labels(result.events).contains(m_eastCommit));
    }

    // Ledgerly quits (the source goes) while a git hangs: the pull ends as stopped at once, without waiting for
    // the time limit or for the child.
    void aQuitWhileGitHangsEndsPromptly()
    {
        const QString hung = hangingRepository();
        GitConfiguration configuration;
        configuration.setFolders({hung});
        configuration.setAuthors({me.email});
        auto source = std::make_unique<GitSource>(&configuration, std::chrono::minutes(10));
        std::optional<Result<PulledDay>> outcome;
        source->pullDay(day).observe([&outcome](Result<PulledDay> result) { outcome = std::move(result); });
        QTRY_VERIFY_WITH_TIMEOUT(gitRunsIn(hung), 10'000);
        QVERIFY(!outcome);
        QElapsedTimer quit;
        quit.start();
        source.reset();
        QVERIFY2(quit.elapsed() < 5'000, qPrintable(QString::number(quit.elapsed())));
        QVERIFY(outcome && outcome->isFailure());
        QCOMPARE(outcome->error().message(), QStringLiteral("Git: the pull was stopped."));
        // Its git was killed, not left behind.
        QTRY_VERIFY(!gitRunsIn(hung));
    }

    void twentyRepositoriesArePulledTogether()
    {
        QStringList hashes;
        const QString root = folder(QStringLiteral("twenty"));
        for (int i = 0; i < 20; ++i) {
            GitFixture repo(root + QStringLiteral("/repo-%1").arg(i));
            repo.init();
            hashes << repo.commit(QStringLiteral("Work in %1").arg(i), me, dayStart().addSecs(60 * (i + 1)), i * 30);
        }
        const PulledDay pulled = pulledFrom({root});
        QVERIFY2(pulled.notices.isEmpty(), qPrintable(pulled.notices.join(QLatin1Char('\n'))));
        QCOMPARE(labels(pulled.events), sorted(hashes));
    }

    // However many repositories a pull has, no more children run at once than the limit; the rest wait.
    void childrenRunNoMoreThanTheLimitAtOnce()
    {
        GitProcesses processes(2, std::chrono::seconds(30));
        const QString shell = QStandardPaths::findExecutable(QStringLiteral("sh"));
        int answered = 0;
        int mostAtOnce = 0;
        for (int i = 0; i < 5; ++i) {
            processes.run(shell, {QStringLiteral("-c"), QStringLiteral("sleep 0.2; echo %1").arg(i)},
                          GitProcesses::environment(), [&, i](GitProcesses::Answer answer) {
                              QVERIFY(answer.isSuccess());
                              QCOMPARE(answer.value().trimmed(), QByteArray::number(i));
                              ++answered;
                          });
            mostAtOnce = std::max(mostAtOnce, int(processes.findChildren<QProcess*>().size()));
        }
        QCOMPARE(mostAtOnce, 2);
        QTRY_COMPARE_WITH_TIMEOUT(answered, 5, 30'000);
    }

    void readingWritesNothing()
    {
        // A rebase in progress with a locked index: the state most easily disturbed by a careless reader.
        const QString path = folder(QStringLiteral("readable-rebasing"));
        QVERIFY(QFileInfo::exists(path + QStringLiteral("/.git/index.lock")));
        const QStringList before = snapshot(path);
        const QStringList workBefore = snapshot(m_work);
        GitConfiguration configuration;
        configuration.setFolders({path, m_work});
        configuration.setAuthors({me.email});
        GitSource source(&configuration);
        const Pulled pulled = pull(source);
        QVERIFY(pulled.result && pulled.result->isSuccess());
        QVERIFY(!pulled.result->value().events.isEmpty());
        QCOMPARE(snapshot(path), before);
        QCOMPARE(snapshot(m_work), workBefore);
    }

    void findsRepositoriesThreeFoldersDeep()
    {
        const QString root = folder(QStringLiteral("finder"));
        for (const QString& repository :
             {QStringLiteral("a"), QStringLiteral("b/c"), QStringLiteral("b/d/e"), QStringLiteral("b/d/f/too-deep"),
              QStringLiteral("node_modules/dep"), QStringLiteral("build/sub"), QStringLiteral(".hidden/sub"),
              QStringLiteral("a/nested-in-a")})
            QVERIFY(QDir().mkpath(root + QLatin1Char('/') + repository + QStringLiteral("/.git")));
        QVERIFY(QFile::link(root + QStringLiteral("/a"), root + QStringLiteral("/link")));
        // A bare repository is found as one.
        QVERIFY(QDir().mkpath(root + QStringLiteral("/mirror.git/objects")));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/mirror.git/refs")));
        QFile head(root + QStringLiteral("/mirror.git/HEAD"));
        QVERIFY(head.open(QIODevice::WriteOnly));

        // A folder listed twice, or inside another listed one, adds nothing and is no fault.
        const GitRepositoryFinder::Found found = GitRepositoryFinder::find({root, root, root + QStringLiteral("/a")});
        QVERIFY2(found.failures.isEmpty(), qPrintable(found.failures.join(QLatin1Char('\n'))));
        const QString canonical = QFileInfo(root).canonicalFilePath();
        QStringList expected;
        for (const QString& repository :
             {QStringLiteral("a"), QStringLiteral("b/c"), QStringLiteral("b/d/e"), QStringLiteral("mirror.git")})
            expected << canonical + QLatin1Char('/') + repository;
        QCOMPARE(sorted(found.repositories).join(QLatin1Char('\n')), sorted(expected).join(QLatin1Char('\n')));
    }

    void configurationIsStoredAndStartsFromTheGlobalEmail()
    {
        Settings::remove(QString::fromLatin1(Settings::Keys::GitAuthors));
        Settings::remove(QString::fromLatin1(Settings::Keys::GitFolders));
        QFile global(isolatedHome() + QStringLiteral("/.gitconfig"));
        QVERIFY(global.open(QIODevice::WriteOnly | QIODevice::Truncate));
        global.write("[user]\n\tname = Me\n\temail = me@example.com\n");
        global.close();
        QCOMPARE(GitConfiguration::globalAuthorEmail(), me.email);

        // Read on first use: setting the list first still compares it with git's address.
        {
            GitConfiguration fresh;
            QSignalSpy freshChanged(&fresh, &GitConfiguration::changed);
            fresh.setAuthors({me.email});
            QCOMPARE(freshChanged.count(), 0);
            Settings::remove(QString::fromLatin1(Settings::Keys::GitAuthors));
        }
        {
            GitConfiguration fresh;
            QSignalSpy freshChanged(&fresh, &GitConfiguration::changed);
            fresh.setAuthors({meAtWork.email});
            QCOMPARE(freshChanged.count(), 1);
            Settings::remove(QString::fromLatin1(Settings::Keys::GitAuthors));
        }

        GitConfiguration configuration;
        QCOMPARE(configuration.authors(), QStringList{me.email});
        QCOMPARE(configuration.folders(), QStringList());
        QSignalSpy changed(&configuration, &GitConfiguration::changed);
        configuration.addAuthor(QStringLiteral(" me@work.example "));
        configuration.addAuthor(QStringLiteral("me@work.example"));
        configuration.addFolder(QStringLiteral("/src"));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(GitConfiguration().authors(), (QStringList{me.email, meAtWork.email}));
        QCOMPARE(GitConfiguration().folders(), QStringList{QStringLiteral("/src")});

        // Lists of one and of none read back as themselves; an emptied list does not fall back to git's email.
        configuration.removeAuthor(me.email);
        QCOMPARE(GitConfiguration().authors(), QStringList{meAtWork.email});
        configuration.removeAuthor(meAtWork.email);
        configuration.removeFolder(QStringLiteral("/src"));
        QCOMPARE(GitConfiguration().authors(), QStringList());
        QCOMPARE(GitConfiguration().folders(), QStringList());
        QCOMPARE(changed.count(), 5);
        QVERIFY(global.remove());
    }
};

LEDGERLY_TEST_MAIN(GitSourceTest)
#include "tst_git_source.moc"
