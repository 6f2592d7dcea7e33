#include "integrations/GitRepositoryFinder.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace ledgerly {

namespace {

bool isRepository(const QDir& folder)
{
    if (QFileInfo::exists(folder.filePath(QStringLiteral(".git"))))
        return true;
    // A bare repository: what `git init --bare` makes.
    return QFileInfo(folder.filePath(QStringLiteral("HEAD"))).isFile() &&
           QFileInfo(folder.filePath(QStringLiteral("objects"))).isDir() &&
           QFileInfo(folder.filePath(QStringLiteral("refs"))).isDir();
}

// Folders that hold build output or dependencies rather than repositories of the user's own.
bool isSkipped(const QString& name)
{
    static const QSet<QString> skipped{QStringLiteral("node_modules"), QStringLiteral("build"),
                                       QStringLiteral("_build"), QStringLiteral("target"), QStringLiteral("dist")};
    return name.startsWith(QLatin1Char('.')) || skipped.contains(name) || name.startsWith(QLatin1String("build-")) ||
           name.startsWith(QLatin1String("cmake-build-"));
}

// Adds the repositories at or below folder that are not known yet; returns how many there are, known or not.
int search(const QDir& folder, int depth, QStringList& repositories, QSet<QString>& known)
{
    if (isRepository(folder)) {
        const QString path = folder.canonicalPath();
        if (!known.contains(path)) {
            known.insert(path);
            repositories.append(path);
        }
        return 1;
    }
    if (depth >= GitRepositoryFinder::maximumDepth)
        return 0;
    int count = 0;
    const QFileInfoList children =
        folder.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& child : children) {
        if (!isSkipped(child.fileName()))
            count += search(QDir(child.filePath()), depth + 1, repositories, known);
    }
    return count;
}

} // namespace

GitRepositoryFinder::Found GitRepositoryFinder::find(const QStringList& folders)
{
    Found found;
    QSet<QString> known;
    for (const QString& folder : folders) {
        const QFileInfo info(folder);
        if (!info.exists()) {
            found.failures.append(failureLine(folder, QStringLiteral("the folder does not exist")));
            continue;
        }
        if (!info.isDir()) {
            found.failures.append(failureLine(folder, QStringLiteral("it is not a folder")));
            continue;
        }
        if (!info.isReadable() || !info.isExecutable()) {
            found.failures.append(failureLine(folder, QStringLiteral("permission denied")));
            continue;
        }
        // A folder listed twice, or inside another listed folder, adds nothing new and is no fault.
        if (search(QDir(info.absoluteFilePath()), 0, found.repositories, known) == 0)
            found.failures.append(failureLine(
                folder, QStringLiteral("no repository was found in it (%1 folders deep)").arg(maximumDepth)));
    }
    return found;
}

QString GitRepositoryFinder::failureLine(const QString& path, const QString& reason)
{
    return QStringLiteral("Git: %1 could not be read: %2").arg(QDir::toNativeSeparators(path), reason);
}

} // namespace ledgerly
