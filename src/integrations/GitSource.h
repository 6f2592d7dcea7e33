#pragma once

#include "core/Result.h"
#include "journal/PullSource.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace ledgerly {

class EventConfiguration;
class GitConfiguration;
class GitLibrary;
class GitPullThreads;

// "Git": the user's own commits of a day, read from local repositories with libgit2, with no sign-in.
//
// A pull finds the repositories in the configured folders, reads from each the commits whose author is one of
// the configured identities and whose author date falls within the day (GitCommitReader), and turns each
// commit's summary into an entry through the first of its rules whose pattern matches. Each entry is
// labelled with the commit's full hash, so a second pull adds nothing. A repository that cannot be read is
// left out with one line of the pull's failures; the others are pulled.
//
// What counts as a failure ("Git: <path> could not be read: <reason>"): a chosen folder that is gone, is not
// a folder, cannot be listed or holds no repository three levels down; a repository libgit2 refuses to open
// (one owned by another user, for example); an object the walk needs that is missing or does not inflate.
// What does not: a bare repository (the same history), a shallow one (its history ends where the clone did),
// a rebase, merge or bisect in progress (history is untouched, and the detached HEAD is walked too), a locked
// or damaged index (never read), a symbolic branch that points nowhere (nothing to walk).
//
// Each pull runs on a thread of its own (GitPullThreads); the GUI thread only takes a copy of the
// configuration.
class GitSource final : public QObject, public PullSource
{
    Q_OBJECT
public:
    // The configuration is not owned and must outlive the source; it is read on the calling thread.
    explicit GitSource(GitConfiguration* configuration);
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

Q_SIGNALS:
    // Fires when a pull of this source ended (lastPullEnd and lastPullFailure changed).
    void lastPullChanged();

private:
    // libgit2 stays initialised from the first pull while the source or a pull of it lives: its start-up reads
    // every system certificate, which would cost each pull more than the walk itself.
    std::shared_ptr<GitLibrary> m_library;
    GitConfiguration* m_configuration;
    // Shared with the pulls running, which may outlast the source.
    Rules m_rules;
    QDateTime m_lastPullEnd;
    QString m_lastPullFailure;
    // Declared last, so that ended pull threads are joined before libgit2 may be shut down.
    std::shared_ptr<GitPullThreads> m_threads;
};

} // namespace ledgerly
