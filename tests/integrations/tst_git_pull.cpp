#include "GitFixture.h"
#include "TestEnvironment.h"
#include "core/Clock.h"
#include "integrations/GitConfiguration.h"
#include "integrations/GitSource.h"
#include "journal/AlertContext.h"
#include "journal/DayRange.h"
#include "journal/EntryContext.h"
#include "journal/EntryStore.h"
#include "journal/ReportFormatter.h"
#include "journal/ReportReader.h"
#include "journal/Task.h"
#include "journal/TaskList.h"
#include "journal/TaskStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace ledgerly;
using namespace ledgerly::test;

namespace {

const DayKey day(QDate(2026, 3, 5));

// The sources of the pulls here, in a list of the test's own.
class Sources final : public PullSourceList
{
public:
    explicit Sources(QList<PullSource*> sources)
        : m_sources(std::move(sources))
    {}
    QList<PullSource*> pullSources() const override { return m_sources; }

private:
    QList<PullSource*> m_sources;
};

// A service that fails as a whole, at once.
class FailingSource final : public PullSource
{
public:
    QString sourceName() const override { return QStringLiteral("Down"); }
    Future<QList<EventData>> pullEvents(const DayKey&) override
    {
        return Future<QList<EventData>>::fromError(Error(QStringLiteral("Down answered 502 Bad Gateway")));
    }
};

// Each entry as one line of text, label, moment (UTC) and day.
QStringList entries(const QList<Task*>& tasks)
{
    QStringList result;
    for (const Task* task : tasks)
        result << QStringLiteral("%1 | %2 | %3 | %4")
                      .arg(task->text().value_or(QString()), task->label().value_or(QString()),
                           task->date().toUTC().toString(Qt::ISODate), task->day().date().toString(Qt::ISODate));
    result.sort();
    return result;
}

QString entry(const QString& text, const QString& hash, const QDateTime& date)
{
    return QStringLiteral("%1 | %2 | %3 | %4")
        .arg(text, hash, date.toUTC().toString(Qt::ISODate), day.date().toString(Qt::ISODate));
}

} // namespace

// A day pulled from local repositories through the task store into the entry store, beside a service that
// fails: what could be read is added, and every failure is one line of the alert.
class GitPullTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pulledCommitsAreStoredOnceAndFailuresReported()
    {
        QTemporaryDir dir;
        GitFixture repo(dir.filePath(QStringLiteral("repos/app")));
        repo.init();
        const QDateTime morning = day.localStart().addSecs(9 * 3600);
        const QDateTime evening = day.localStart().addSecs(21 * 3600);
        const QString fix = repo.commit(QStringLiteral("Fix the login"), me, morning, -5 * 60);
        repo.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("topic")});
        const QString topic = repo.commit(QStringLiteral("Add the export"), me, morning.addSecs(3600), 9 * 60);
        repo.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main")});
        const QString merge =
            repo.merge(QStringLiteral("topic"), QStringLiteral("Merge pull request #3 from me/topic"), me, evening);
        repo.commit(QStringLiteral("Someone else's"), colleague, evening.addSecs(60), 0);
        // Offsets that git accepts and no clock has: the moment stays, read in UTC.
        const QString farEast = repo.commit(QStringLiteral("Far east"), me, morning.addSecs(120), 25 * 60);
        const QString farWest = repo.commit(QStringLiteral("Far west"), me, morning.addSecs(180), -(99 * 60 + 59));
        const QString gone = dir.filePath(QStringLiteral("gone"));

        GitConfiguration configuration;
        configuration.setFolders({dir.filePath(QStringLiteral("repos")), gone});
        configuration.setAuthors({me.email});
        GitSource git(&configuration);
        FailingSource down;
        Sources sources({&git, &down});

        const QString path = dir.filePath(QStringLiteral("Ledgerly.sqlite"));
        EntryStore container(QStringLiteral("Ledgerly"), path);
        QVERIFY(container.load().isSuccess());
        AlertContext alert;
        const SystemClock clock;
        TaskStore store(container.context(), &sources, clock, day);
        QObject::connect(&store, &TaskStore::pullFailed, &alert, &AlertContext::setMessage);

        QSignalSpy pullEnded(&git, &GitSource::lastPullChanged);
        store.pull(true);
        QTRY_VERIFY_WITH_TIMEOUT(!store.isPulling(), 60'000);
        // The source hears of its pull's end (its row shows it): a folder left out is the alert's, no failure.
        QTRY_COMPARE(pullEnded.count(), 1);
        QVERIFY(git.lastPullEnd().isValid());
        QCOMPARE(git.lastPullFailure(), QString());
        QStringList expected{
            entry(QStringLiteral("Committed Fix the login"), fix, morning),
            entry(QStringLiteral("Committed Add the export"), topic, morning.addSecs(3600)),
            entry(QStringLiteral("Merged #3 from me/topic"), merge, evening),
            entry(QStringLiteral("Committed Far east"), farEast, morning.addSecs(120)),
            entry(QStringLiteral("Committed Far west"), farWest, morning.addSecs(180)),
        };
        expected.sort();
        QTRY_COMPARE(entries(store.taskList()->items()), expected);
        QVERIFY(alert.message());
        QStringList lines = alert.message()->split(QLatin1Char('\n'));
        lines.sort();
        QCOMPARE(lines,
                 (QStringList{QStringLiteral("Down answered 502 Bad Gateway"),
                              QStringLiteral("Git: %1 could not be read: the folder does not exist").arg(gone)}));

        // A second pull adds nothing; what was pulled is there after a save and a new start.
        store.pull(true);
        QTRY_VERIFY_WITH_TIMEOUT(!store.isPulling(), 60'000);
        QCOMPARE(store.taskList()->items().size(), 5);
        QVERIFY(container.context()->save().isSuccess());
        EntryStore reopened(QStringLiteral("Ledgerly"), path);
        QVERIFY(reopened.load().isSuccess());
        const Result<QList<Task*>> saved = reopened.context()->fetchTasks(day);
        QVERIFY(saved.isSuccess());
        QCOMPARE(entries(saved.value()), expected);
        // Every pulled entry was stored with its moment and its day: none is lost to an invalid date.
        for (const Task* task : saved.value())
            QVERIFY(task->date().isValid() && task->day() == day);

        // The report says where each entry came from: Git, and the repository's folder.
        const Result<QList<ReportDay>> read = ReportReader(path).read(DayRange(day.date(), day.date()));
        QVERIFY(read.isSuccess());
        const QJsonArray days =
            QJsonDocument::fromJson(ReportFormatter::format(read.value(), ReportFormatter::Format::Json, {}).toUtf8())
                .object()[QStringLiteral("days")]
                .toArray();
        QCOMPARE(days.size(), 1);
        const QJsonArray reported = days.at(0)[QStringLiteral("entries")].toArray();
        QCOMPARE(reported.size(), expected.size());
        for (const QJsonValue& pulled : reported) {
            QCOMPARE(pulled[QStringLiteral("source")].toString(), QStringLiteral("Git"));
            QCOMPARE(pulled[QStringLiteral("origin")].toString(), QStringLiteral("app"));
        }
    }
};

LEDGERLY_TEST_MAIN(GitPullTest)
#include "tst_git_pull.moc"
