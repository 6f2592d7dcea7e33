#pragma once

#include "core/Result.h"
#include "integrations/GitLibrary.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <string_view>

namespace ledgerly {

// One commit as a pull sees it.
struct GitCommit
{
    QString hash;    // full hexadecimal object name
    QString summary; // the subject: the first paragraph of the message, on one line
    QString authorEmail;
    QDateTime authorDate; // in the author's own offset from UTC
};

// Reads, from one repository, the commits authored by one of the user's identities with an author date in
// [from, to), on every local branch, every remote-tracking branch and a detached HEAD, each commit once. It
// opens the repository with libgit2 and never writes to it (no index, no lock, no reflog).
//
// The walk goes newest first by commit date and stops at commits older than from by more than
// commitDateSlack, so its cost is that of the commits since then, not of the whole history. Commits that
// packs hold whole are read straight from the packs (GitPackReader), the rest through libgit2.
class GitCommitReader final
{
public:
    // How far commit dates may run out of order before the walk misses a commit: a commit dated this much
    // earlier than a descendant's still counts.
    static constexpr qint64 commitDateSlack = 24 * 60 * 60;

    // Identities are e-mail addresses, compared without regard to case. A read ends early, failing, once stop
    // is set (when given).
    GitCommitReader(QDateTime from, QDateTime to, QStringList identities,
                    std::shared_ptr<const std::atomic<bool>> stop = nullptr);

    // The commits in the order the walk meets them (roughly newest commit date first). Fails with libgit2's words when
    // the repository cannot be opened or an object it needs is missing or damaged.
    Result<QList<GitCommit>> read(const QString& repositoryPath) const;

private:
    bool isIdentity(std::string_view email) const;

    GitLibrary m_library;
    qint64 m_from;
    qint64 m_to;
    QList<QByteArray> m_identities; // lower case UTF-8
    std::shared_ptr<const std::atomic<bool>> m_stop;
};

} // namespace ledgerly
