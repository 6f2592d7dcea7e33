#include "integrations/GitSource.h"

#include "core/GuiThread.h"
#include "core/ThreadHandOff.h"
#include "integrations/EventConfiguration.h"
#include "integrations/GitConfiguration.h"
#include "integrations/GitLog.h"
#include "integrations/GitProcesses.h"
#include "integrations/GitRepositoryFinder.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>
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

// The source went while the pull ran; no one waits for what it would have found.
Error stopped()
{
    return Error(QStringLiteral("Ledgerly.Git"), GitProcesses::stoppedCode,
                 QStringLiteral("Git: the pull was stopped."));
}

// The name a user knows a repository by: its folder's, or the working tree's for a .git folder.
QString repositoryName(const QString& repository)
{
    const QFileInfo folder(repository);
    return folder.fileName() == QStringLiteral(".git") ? QFileInfo(folder.absolutePath()).fileName()
                                                       : folder.fileName();
}

// One pull, from the repositories found to the day's entries: copied on the GUI thread when it starts.
struct Pull
{
    DayKey day;
    QStringList authors;
    GitSource::Rules rules;
    QString git;
    Future<PulledDay>::Completion completion;
    std::weak_ptr<GitProcesses> processes;
    // Filled as the pull goes on.
    GitRepositoryFinder::Found found;
    std::vector<GitProcesses::Answer> answers;
    int outstanding = 0;
};

// The day from every answer, off the GUI thread: the rules are the user's patterns.
Result<PulledDay> entries(const Pull& pull)
{
    PulledDay pulled;
    pulled.notices = pull.found.failures;
    for (qsizetype i = 0; i < pull.found.repositories.size(); ++i) {
        const QString& repository = pull.found.repositories[i];
        const GitProcesses::Answer& answer = pull.answers[size_t(i)];
        if (answer.isFailure()) {
            pulled.notices.append(
                QStringLiteral("Git: %1 %2").arg(QDir::toNativeSeparators(repository), answer.error().message()));
            continue;
        }
        const QList<GitCommit> commits =
            GitLog::read(repository, answer.value(), pull.day.localStart(), pull.day.localEnd(), pull.authors);
        for (const GitCommit& commit : commits) {
            Result<std::optional<EventData>> event = GitSource::entryOf(pull.rules, commit);
            if (event.isFailure())
                return event.error();
            if (event.value())
                pulled.events.append(std::move(*event.value()));
        }
    }
    // Two clones of one repository hold the same commits.
    pulled.events = uniqued(pulled.events);
    return pulled;
}

void finish(const std::shared_ptr<Pull>& pull)
{
    for (const GitProcesses::Answer& answer : pull->answers) {
        if (answer.isFailure() && answer.error().code() == GitProcesses::stoppedCode) {
            pull->completion(stopped());
            return;
        }
    }
    QThreadPool::globalInstance()->start(
        ThreadHandOff::handedOver<ThreadHandOff::Queue::ThreadPool>([pull] { pull->completion(entries(*pull)); }));
}

// Back on the GUI thread with the repositories found: one git for each.
void runGit(const std::shared_ptr<Pull>& pull)
{
    const std::shared_ptr<GitProcesses> processes = pull->processes.lock();
    if (!processes) {
        pull->completion(stopped());
        return;
    }
    const QStringList& repositories = pull->found.repositories;
    pull->answers.assign(size_t(repositories.size()), QByteArray());
    pull->outstanding = int(repositories.size());
    if (pull->outstanding == 0) {
        finish(pull);
        return;
    }
    for (qsizetype i = 0; i < repositories.size(); ++i) {
        processes->run(pull->git, GitLog::arguments(repositories[i], pull->day.localStart(), pull->authors),
                       GitLog::environment(repositories[i]), [pull, i](GitProcesses::Answer answer) {
                           pull->answers[size_t(i)] = std::move(answer);
                           if (--pull->outstanding == 0)
                               finish(pull);
                       });
    }
}

} // namespace

GitSource::GitSource(GitConfiguration* configuration, std::chrono::milliseconds timeLimit)
    : m_configuration(configuration)
    , m_rules{makeRule(QStringLiteral("Merged Pull Request"),
                       QStringLiteral("^Merge pull request (?<prinfo>#[0-9]+ from .*)"),
                       QStringLiteral("Merged $prinfo")),
              // Merges of branches, local or pulled, repeat work that is already listed.
              makeRule(QStringLiteral("Merged Branch"), QStringLiteral("^Merge (?:remote-tracking )?branch "),
                       QString()),
              makeRule(QStringLiteral("Commit"), QStringLiteral("(?<summary>.*)"),
                       QStringLiteral("Committed $summary"))}
    , m_processes(std::make_shared<GitProcesses>(QThread::idealThreadCount(), timeLimit))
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
    Pull start;
    start.day = day;
    start.rules = m_rules;
    start.processes = m_processes;
    const QStringList folders = m_configuration->folders();
    return Future<PulledDay>([start, folders, configuration = QPointer<GitConfiguration>(m_configuration)](
                                 Future<PulledDay>::Completion completion) {
        // Each observation is a pull of its own.
        auto run = std::make_shared<Pull>(start);
        run->completion = std::move(completion);
        if (run->processes.expired()) {
            run->completion(stopped());
            return;
        }
        if (folders.isEmpty()) {
            run->completion(PulledDay());
            return;
        }
        // Looked up at each pull: git may be installed while Ledgerly runs.
        run->git = QStandardPaths::findExecutable(QStringLiteral("git"));
        if (run->git.isEmpty()) {
            run->completion(PulledDay{{}, {QStringLiteral("Git: the git command was not found")}});
            return;
        }
        run->authors = configuration ? configuration->authors() : QStringList();
        if (run->authors.isEmpty()) {
            run->completion(PulledDay{{},
                                      {QStringLiteral("Git: no author e-mail address is set, so no commit counts as "
                                                      "yours. Add the address of your commits.")}});
            return;
        }
        // The folders are looked through on a thread that nothing waits for: a stalled mount holds it alone.
        std::thread([run, folders] {
            run->found = GitRepositoryFinder::find(folders);
            GuiThread::async([run] { runGit(run); });
        }).detach();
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

Result<std::optional<EventData>> GitSource::entryOf(const Rules& rules, const GitCommit& commit)
{
    const Result<std::optional<QString>> text = entryText(rules, commit.summary);
    if (text.isFailure())
        return text.error();
    if (!text.value())
        return std::optional<EventData>();
    EventData event;
    event.label = commit.hash;
    event.origin = repositoryName(commit.repository);
    event.text = *text.value();
    event.date = commit.authorDate;
    return std::optional<EventData>(std::move(event));
}

} // namespace ledgerly
