#include "integrations/GitLog.h"

#include "integrations/GitProcesses.h"

#include <QFileInfo>
#include <QTimeZone>

namespace ledgerly {

namespace {

// Fields of one commit in git's output, each ended by a NUL (-z ends the last one with it too).
constexpr int FieldsPerCommit = 4;

bool isIdentity(const QString& email, const QStringList& identities)
{
    for (const QString& identity : identities) {
        if (email.compare(identity, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

QStringList GitLog::arguments(const QString& repository, const QDateTime& from, const QStringList& identities)
{
    QStringList arguments{QStringLiteral("--no-pager"), QStringLiteral("-c"), QStringLiteral("color.ui=false"),
                          QStringLiteral("-c"), QStringLiteral("log.showSignature=false"), QStringLiteral("-C"),
                          repository, QStringLiteral("log"), QStringLiteral("--branches"), QStringLiteral("--remotes"),
                          // For HEAD alone, which an empty repository does not have yet: a branch that names a
                          // missing commit is a damaged repository, and git says so.
                          QStringLiteral("--ignore-missing"), QStringLiteral("HEAD"),
                          // The author line reads "Name <address>": the brackets keep one address from
                          // matching inside another.
                          QStringLiteral("--fixed-strings"), QStringLiteral("--regexp-ignore-case")};
    for (const QString& identity : identities)
        arguments << QStringLiteral("--author=<%1>").arg(identity);
    arguments << QStringLiteral("--since=%1").arg(from.toUTC().addSecs(-commitDateMargin).toString(Qt::ISODate))
              << QStringLiteral("--no-use-mailmap") << QStringLiteral("--no-color")
              << QStringLiteral("--encoding=UTF-8") << QStringLiteral("--date=raw") << QStringLiteral("-z")
              << QStringLiteral("--format=%H%x00%ae%x00%ad%x00%s") << QStringLiteral("--");
    return arguments;
}

QProcessEnvironment GitLog::environment(const QString& repository)
{
    QProcessEnvironment environment = GitProcesses::environment();
    environment.insert(QStringLiteral("GIT_CEILING_DIRECTORIES"), QFileInfo(repository).absolutePath());
    return environment;
}

QList<GitCommit> GitLog::read(const QString& repository, const QByteArray& output, const QDateTime& from,
                              const QDateTime& to, const QStringList& identities)
{
    QList<GitCommit> commits;
    const QList<QByteArray> fields = output.split('\0');
    for (qsizetype at = 0; at + FieldsPerCommit <= fields.size(); at += FieldsPerCommit) {
        const QDateTime authored = authorDate(fields[at + 2]);
        if (!authored.isValid() || authored < from || authored >= to)
            continue;
        const QString email = QString::fromUtf8(fields[at + 1]);
        if (!isIdentity(email, identities))
            continue;
        commits.append(
            GitCommit{repository, QString::fromLatin1(fields[at]), QString::fromUtf8(fields[at + 3]), email, authored});
    }
    return commits;
}

QDateTime GitLog::authorDate(const QByteArray& raw)
{
    const qsizetype space = raw.indexOf(' ');
    bool secondsRead = false;
    const qint64 seconds = raw.left(space < 0 ? raw.size() : space).toLongLong(&secondsRead);
    if (!secondsRead)
        return {};
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    const QByteArray offset = space < 0 ? QByteArray() : raw.mid(space + 1);
    bool offsetRead = false;
    const int written = offset.size() == 5 ? offset.mid(1).toInt(&offsetRead) : 0;
    if (!offsetRead || (offset[0] != '+' && offset[0] != '-'))
        return utc;
    const int minutes = written / 100 * 60 + written % 100;
    const int offsetSeconds = (offset[0] == '-' ? -minutes : minutes) * 60;
    // git writes whatever the commit says (+2500, -9959); QDateTime has no such offset and would be invalid.
    if (written % 100 >= 60 || offsetSeconds < QTimeZone::MinUtcOffsetSecs ||
        offsetSeconds > QTimeZone::MaxUtcOffsetSecs)
        return utc;
    return utc.toOffsetFromUtc(offsetSeconds);
}

} // namespace ledgerly
