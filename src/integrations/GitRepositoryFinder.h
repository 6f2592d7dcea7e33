#pragma once

#include <QString>
#include <QStringList>

namespace ledgerly {

// The repositories in the folders a user chose, found by looking at the file system alone (nothing is
// opened): a folder is a repository when it holds `.git` (a folder, or the file of a linked worktree or a
// submodule) or is a bare repository itself. Below a chosen folder the search goes down maximumDepth levels,
// skips hidden folders, `node_modules` and build folders, follows no symbolic links and does not look inside
// a repository's working tree for others.
class GitRepositoryFinder final
{
public:
    static constexpr int maximumDepth = 3;

    struct Found
    {
        QStringList repositories; // absolute, canonical paths, each once, in the order found
        QStringList failures;     // one line for each chosen folder that is gone, unreadable or holds none
    };

    static Found find(const QStringList& folders);

    // The line of a pull's failure text for a folder or repository that could not be read.
    static QString failureLine(const QString& path, const QString& reason);
};

} // namespace ledgerly
