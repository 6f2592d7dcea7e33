#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace ledgerly {

// One commit as a pull sees it.
struct GitCommit
{
    QString repository; // the repository it was read from, as the pull found it
    QString hash;       // full hexadecimal object name (40 digits, or 64 in a SHA-256 repository)
    QString summary;    // the subject: the first paragraph of the message, on one line
    QString authorEmail;
    QDateTime authorDate; // in the author's own offset from UTC, or in UTC when that offset cannot be one
};

// The `git log` that reads one repository's commits of a day, and the reading of its output.
//
// git walks every local branch, every remote-tracking branch and HEAD (a rebase or a bisect keeps its new
// commits on a detached HEAD), each commit once, and prints the commits of the given identities whose
// commit date is at most commitDateMargin before the day. The day itself is decided here, by the author
// date: git's --since and --until compare commit dates, which a rebase or an amend moves. There is no upper
// bound for the same reason (an upper bound would not shorten git's walk either, only its output).
class GitLog final
{
public:
    // How far commit dates may run out of order (clocks that disagree) before a commit of the day is missed:
    // git's walk stops on each branch at the first commit older than --since.
    static constexpr qint64 commitDateMargin = 24 * 60 * 60;

    // The arguments of git for repository, whose output read() reads. Identities are e-mail addresses,
    // compared without regard to case.
    static QStringList arguments(const QString& repository, const QDateTime& from, const QStringList& identities);

    // The environment of that git: GitProcesses' own, with the search for the repository kept to repository
    // itself (a folder that stopped being one must not be read as the repository around it).
    static QProcessEnvironment environment(const QString& repository);

    // The commits of output (as arguments() asks git to print them) by one of identities with an author date in
    // [from, to), in git's order. Records that do not read as a commit are skipped.
    static QList<GitCommit> read(const QString& repository, const QByteArray& output, const QDateTime& from,
                                 const QDateTime& to, const QStringList& identities);

    // A date as `--date=raw` prints it ("1700000000 +0130"): the moment, in its offset when that is one a
    // clock can have (up to 14 hours either side, minutes below 60), in UTC otherwise. Invalid when the
    // seconds do not read.
    static QDateTime authorDate(const QByteArray& raw);
};

} // namespace ledgerly
