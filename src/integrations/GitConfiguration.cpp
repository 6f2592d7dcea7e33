#include "integrations/GitConfiguration.h"

#include "integrations/GitProcesses.h"
#include "platform/Settings.h"

#include <QProcess>
#include <QStandardPaths>

namespace ledgerly {

namespace {

QString foldersKey()
{
    return QString::fromLatin1(Settings::Keys::GitFolders);
}

QString authorsKey()
{
    return QString::fromLatin1(Settings::Keys::GitAuthors);
}

// git reads a file or two: anything longer is a home folder that does not answer, and the view waits.
constexpr int GlobalEmailTimeLimit = 2000;

QStringList cleaned(const QStringList& items)
{
    QStringList result;
    for (const QString& item : items) {
        const QString trimmed = item.trimmed();
        if (!trimmed.isEmpty() && !result.contains(trimmed))
            result.append(trimmed);
    }
    return result;
}

} // namespace

GitConfiguration::GitConfiguration(QObject* parent)
    : QObject(parent)
    , m_folders(cleaned(Settings::stringList(foldersKey()).value_or(QStringList())))
{}

QStringList GitConfiguration::authors() const
{
    if (!m_authors) {
        if (const std::optional<QStringList> stored = Settings::stringList(authorsKey())) {
            m_authors = cleaned(*stored);
        } else {
            const QString email = globalAuthorEmail();
            m_authors = email.isEmpty() ? QStringList() : QStringList{email};
        }
    }
    return *m_authors;
}

void GitConfiguration::setFolders(const QStringList& folders)
{
    const QStringList next = cleaned(folders);
    Settings::setStringList(foldersKey(), next);
    if (next == m_folders)
        return;
    m_folders = next;
    Q_EMIT changed();
}

void GitConfiguration::setAuthors(const QStringList& authors)
{
    const QStringList next = cleaned(authors);
    const QStringList previous = this->authors();
    // Stored even when unchanged: from now on the list is the user's, not the git configuration's.
    Settings::setStringList(authorsKey(), next);
    if (next == previous)
        return;
    m_authors = next;
    Q_EMIT changed();
}

void GitConfiguration::addFolder(const QString& folder)
{
    setFolders(m_folders + QStringList{folder});
}

void GitConfiguration::removeFolder(const QString& folder)
{
    QStringList next = m_folders;
    next.removeAll(folder);
    setFolders(next);
}

void GitConfiguration::addAuthor(const QString& author)
{
    setAuthors(authors() + QStringList{author});
}

void GitConfiguration::removeAuthor(const QString& author)
{
    QStringList next = authors();
    next.removeAll(author);
    setAuthors(next);
}

QString GitConfiguration::globalAuthorEmail()
{
    const QString git = QStandardPaths::findExecutable(QStringLiteral("git"));
    if (git.isEmpty())
        return {};
    QProcess config;
    config.setProcessEnvironment(GitProcesses::environment());
    config.setStandardInputFile(QProcess::nullDevice());
    // The user's own files (~/.gitconfig, then $XDG_CONFIG_HOME/git/config), as git reads them.
    config.start(git, {QStringLiteral("config"), QStringLiteral("--global"), QStringLiteral("user.email")});
    if (!config.waitForFinished(GlobalEmailTimeLimit)) {
        config.kill();
        config.waitForFinished(GlobalEmailTimeLimit);
        return {};
    }
    // git ends with 1 when the key is not set.
    if (config.exitStatus() != QProcess::NormalExit || config.exitCode() != 0)
        return {};
    return QString::fromUtf8(config.readAllStandardOutput()).trimmed();
}

} // namespace ledgerly
