#include "integrations/GitSource.h"

#include "integrations/EventConfiguration.h"
#include "integrations/GitCommitReader.h"
#include "integrations/GitConfiguration.h"
#include "integrations/GitLibrary.h"
#include "integrations/GitPullThreads.h"
#include "integrations/GitRepositoryFinder.h"

#include <QFileInfo>
#include <QThread>
#include <thread>

namespace ledgerly {

namespace {

// A rule is a QObject of the GUI thread; a pull that outlives the source lets go of it there.
std::shared_ptr<EventConfiguration> makeRule(const QString& name, const QString& pattern, const QString& text)
{
    return std::shared_ptr<EventConfiguration>(new EventConfiguration(name, QStringLiteral("summary"), pattern, text),
                                               [](EventConfiguration* rule) {
                                                   if (QThread::currentThread() == rule->thread())
                                                       delete rule;
                                                   else
                                                       rule->deleteLater();
                                               });
}

// Everything a pull needs, copied on the calling thread.
struct PullJob
{
    std::shared_ptr<GitLibrary> library;
    std::shared_ptr<const std::atomic<bool>> stop;
    DayKey day;
    QStringList folders;
    QStringList authors;
    GitSource::Rules rules;
};

// The source went while the pull ran; no one waits for what it would have found.
Error stopped()
{
    return Error(QStringLiteral("Ledgerly.Git"), 2, QStringLiteral("Git: the pull was stopped."));
}

// The name a user knows a repository by: its folder's, or the working tree's for a .git folder.
QString repositoryName(const QString& repository)
{
    const QFileInfo folder(repository);
    return folder.fileName() == QStringLiteral(".git") ? QFileInfo(folder.absolutePath()).fileName()
                                                       : folder.fileName();
}

Result<PulledDay> runPull(const PullJob& job)
{
    PulledDay pulled;
    if (job.folders.isEmpty())
        return pulled;
    // Before the authors: without libgit2 the default author (git's user.email) cannot be read either.
    if (!job.library->isLoaded()) {
        pulled.notices.append(QStringLiteral("Git: %1").arg(job.library->failure()));
        return pulled;
    }
    if (job.authors.isEmpty()) {
        pulled.notices.append(QStringLiteral(
            "Git: no author e-mail address is set, so no commit counts as yours. Add the address of your commits."));
        return pulled;
    }
    GitRepositoryFinder::Found found = GitRepositoryFinder::find(job.folders);
    pulled.notices = std::move(found.failures);
    const GitCommitReader reader(job.day.localStart(), job.day.localEnd(), job.authors, job.stop);
    for (const QString& repository : std::as_const(found.repositories)) {
        if (job.stop && job.stop->load())
            return stopped();
        const Result<QList<GitCommit>> commits = reader.read(repository);
        if (commits.isFailure()) {
            if (job.stop && job.stop->load())
                return stopped();
            pulled.notices.append(GitRepositoryFinder::failureLine(repository, commits.error().message()));
            continue;
        }
        for (const GitCommit& commit : commits.value()) {
            const Result<std::optional<QString>> text = GitSource::entryText(job.rules, commit.summary);
            if (text.isFailure())
                return text.error();
            if (!text.value())
                continue;
            EventData event;
            event.label = commit.hash;
            event.origin = repositoryName(repository);
            event.text = *text.value();
            event.date = commit.authorDate;
            pulled.events.append(std::move(event));
        }
    }
    // Two clones of one repository hold the same commits.
    pulled.events = uniqued(pulled.events);
    return pulled;
}

} // namespace

GitSource::GitSource(GitConfiguration* configuration)
    : m_configuration(configuration)
    , m_rules{makeRule(QStringLiteral("Merged Pull Request"),
                       QStringLiteral("^Merge pull request (?<prinfo>#[0-9]+ from .*)"),
                       QStringLiteral("Merged $prinfo")),
              // Merges of branches, local or pulled, repeat work that is already listed.
              makeRule(QStringLiteral("Merged Branch"), QStringLiteral("^Merge (?:remote-tracking )?branch "),
                       QString()),
              makeRule(QStringLiteral("Commit"), QStringLiteral("(?<summary>.*)"),
                       QStringLiteral("Committed $summary"))}
    , m_threads(std::make_shared<GitPullThreads>())
{}

GitSource::~GitSource() = default;

QList<EventConfiguration*> GitSource::eventConfigurationList() const
{
    QList<EventConfiguration*> rules;
    for (const std::shared_ptr<EventConfiguration>& rule : m_rules)
        rules.append(rule.get());
    return rules;
}

QString GitSource::sourceName() const
{
    return QStringLiteral("Git");
}

Future<QList<EventData>> GitSource::pullEvents(const DayKey& day)
{
    return pullDay(day).map([](PulledDay pulled) -> Result<QList<EventData>> {
        if (!pulled.notices.isEmpty())
            return Error(QStringLiteral("Ledgerly.Git"), 1, pulled.notices.join(QLatin1Char('\n')));
        return pulled.events;
    });
}

Future<PulledDay> GitSource::pullDay(const DayKey& day)
{
    // Started with the first pull (on the GUI thread, as every pull), not with the application: a Ledgerly
    // without Git folders never needs it, and its start-up would delay the tray icon.
    if (!m_library)
        m_library = std::make_shared<GitLibrary>();
    PullJob job{m_library, m_threads->stopFlag(), day, m_configuration->folders(), m_configuration->authors(), m_rules};
    const std::weak_ptr<GitPullThreads> threads = m_threads;
    return Future<PulledDay>([job = std::move(job), threads](Future<PulledDay>::Completion completion) {
        auto work = [job, completion = std::move(completion)] { completion(runPull(job)); };
        if (const std::shared_ptr<GitPullThreads> owner = threads.lock())
            owner->start(std::move(work));
        else
            // Observed after the source has gone: the pull still holds libgit2 and its rules.
            std::thread(std::move(work)).detach();
    });
}

void GitSource::pullEnded(const QDateTime& at, const Result<void>& outcome)
{
    m_lastPullEnd = at;
    m_lastPullFailure = outcome.isFailure() ? outcome.error().message() : QString();
    Q_EMIT lastPullChanged();
}

Result<std::optional<QString>> GitSource::entryText(const Rules& rules, const QString& summary)
{
    using Text = std::optional<QString>;
    for (const std::shared_ptr<EventConfiguration>& rule : rules) {
        Result<Text> text = rule->apply(summary);
        if (text.isFailure())
            return text.error();
        if (!text.value())
            continue;
        return text.value()->isEmpty() ? Text() : text.value();
    }
    return Text();
}

} // namespace ledgerly
