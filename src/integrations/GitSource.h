#pragma once

#include "core/Result.h"
#include "journal/PullSource.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

namespace ledgerly {

class EventConfiguration;
class GitConfiguration;
class GitProcesses;
struct GitCommit;

// "Git": the user's own commits of a day, read from local repositories by the user's own `git`, with no
// sign-in.
//
// A pull finds the repositories in the configured folders (GitRepositoryFinder, on a thread of its own), runs
// one `git log` for each (GitLog; at most as many at once as there are cores, GitProcesses), keeps the commits
// whose author is one of the configured identities and whose author date falls within the day, and turns each
// commit's summary into an entry through the first of its rules whose pattern matches. Each entry is labelled
// with the commit's full hash, so a second pull adds nothing. A repository that cannot be read is left out
// with one line of the pull's notices; the others are pulled.
//
// The lines: "Git: the git command was not found" (and nothing is pulled); "Git: <path> could not be read:
// <reason>" for a chosen folder that is gone, is not a folder, cannot be listed or holds no repository three
// levels down, and for a repository git refuses (with git's own first line: not a repository, one owned by
// another user, a damaged object); "Git: <path> did not answer in 20 s" for a git that was killed at its time
// limit (a named pipe where git reads its configuration or references, a stalled mount). What git reads
// without complaint (bare, shallow, SHA-256 repositories, a rebase in progress) is no fault.
//
// Pulls are observed on the source's thread (the GUI thread), as TaskStore does; they complete on another.
class GitSource final : public QObject, public PullSource
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultTimeLimit = std::chrono::seconds(20);

    // The configuration is not owned and must outlive the source; it is read on the calling thread. Each git
    // is killed after timeLimit.
    explicit GitSource(GitConfiguration* configuration, std::chrono::milliseconds timeLimit = defaultTimeLimit);
    ~GitSource() override;

    GitSource(const GitSource&) = delete;
    GitSource& operator=(const GitSource&) = delete;

    GitConfiguration* configuration() const { return m_configuration; }

    // "Merged Pull Request", "Merged Branch", "Commit", in the order they are tried; each reads the commit's
    // "summary". A rule whose text comes out empty makes no entry for the commit.
    QList<EventConfiguration*> eventConfigurationList() const;

    QString sourceName() const override;
    // Fails, with every line, when any folder or repository could not be read; pullDay keeps what could.
    Future<QList<EventData>> pullEvents(const DayKey& day) override;
    Future<PulledDay> pullDay(const DayKey& day) override;
    void pullEnded(const QDateTime& at, const Result<void>& outcome) override;

    // When the last pull of this run ended (invalid before the first), and its failure's message (empty when
    // it worked; repositories left out are the alert's, not a failure of the pull). Not stored.
    QDateTime lastPullEnd() const { return m_lastPullEnd; }
    const QString& lastPullFailure() const { return m_lastPullFailure; }

    using Rules = QList<std::shared_ptr<EventConfiguration>>;
    // The entry text of a summary: that of the first rule that matches, nothing when none matches or the text
    // is empty. Fails when a rule's pattern does not compile or takes too long. Thread-safe.
    static Result<std::optional<QString>> entryText(const Rules& rules, const QString& summary);
    // The entry of a commit (labelled with its hash, dated at its author date), if a rule makes one. The commit
    // names the repository it came from. Thread-safe.
    static Result<std::optional<EventData>> entryOf(const Rules& rules, const GitCommit& commit);

Q_SIGNALS:
    // Fires when a pull of this source ended (lastPullEnd and lastPullFailure changed).
    void lastPullChanged();

private:
    GitConfiguration* m_configuration;
    // Shared with the pulls running, which may outlast the source.
    Rules m_rules;
    QDateTime m_lastPullEnd;
    QString m_lastPullFailure;
    // The pulls hold it weakly: once it is gone (with the source), they end as stopped and its children die.
    std::shared_ptr<GitProcesses> m_processes;
};

} // namespace ledgerly
