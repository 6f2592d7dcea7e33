#pragma once

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

// Repositories the Git tests build for themselves with the git command line, with authors and dates chosen
// commit by commit. Nothing here is Ledgerly: it is how the fixtures come to exist.
namespace ledgerly::test {

struct Person
{
    QString name;
    QString email;
};

inline const Person me{QStringLiteral("Me"), QStringLiteral("me@example.com")};
inline const Person meAtWork{QStringLiteral("Me"), QStringLiteral("me@work.example")};
inline const Person colleague{QStringLiteral("Colleague"), QStringLiteral("colleague@example.com")};

// A moment as git reads it from GIT_AUTHOR_DATE: seconds since the epoch and the offset to write it in.
inline QString gitDate(const QDateTime& moment, int offsetMinutes)
{
    const int hours = std::abs(offsetMinutes) / 60;
    const int minutes = std::abs(offsetMinutes) % 60;
    return QStringLiteral("@%1 %2%3%4")
        .arg(moment.toSecsSinceEpoch())
        .arg(offsetMinutes < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'));
}

class GitFixture
{
public:
    explicit GitFixture(QString path)
        : m_path(std::move(path))
    {}

    QString path() const { return m_path; }

    // Runs git in the repository, with inputFile as its standard input when given; fails the test (and returns
    // an empty text) when git fails.
    QString git(const QStringList& arguments, const QProcessEnvironment& extra = {},
                const QString& inputFile = {}) const
    {
        QDir().mkpath(m_path);
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
        environment.insert(QStringLiteral("GIT_CONFIG_GLOBAL"), QStringLiteral("/dev/null"));
        for (const QString& key : extra.keys())
            environment.insert(key, extra.value(key));
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(m_path);
        if (!inputFile.isEmpty())
            process.setStandardInputFile(inputFile);
        process.start(QStringLiteral("git"),
                      QStringList{QStringLiteral("-c"), QStringLiteral("init.defaultBranch=main"), QStringLiteral("-c"),
                                  QStringLiteral("user.name=Fixture"), QStringLiteral("-c"),
                                  QStringLiteral("user.email=fixture@example.com")} +
                          arguments);
        if (!process.waitForFinished(60'000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            qWarning("git %s failed: %s", qPrintable(arguments.join(QLatin1Char(' '))),
                     process.readAllStandardError().constData());
            return {};
        }
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    void init() const { git({QStringLiteral("init"), QStringLiteral("-q")}); }

    // An empty commit on the checked-out branch, authored by author at authored (written in the offset given)
    // and committed at committed (the author date when not given). Returns its full hash.
    QString commit(const QString& message, const Person& author, const QDateTime& authored, int offsetMinutes,
                   const std::optional<QDateTime>& committed = std::nullopt) const
    {
        git({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("--allow-empty"), QStringLiteral("-m"),
             message},
            dated(author, authored, offsetMinutes, committed));
        return head();
    }

    // Merges branch into the checked-out branch with a merge commit, made by author at moment.
    QString merge(const QString& branch, const QString& message, const Person& author, const QDateTime& moment) const
    {
        git({QStringLiteral("merge"), QStringLiteral("-q"), QStringLiteral("--no-ff"), QStringLiteral("-m"), message,
             branch},
            dated(author, moment, 0, std::nullopt));
        return head();
    }

    QString head() const { return git({QStringLiteral("rev-parse"), QStringLiteral("HEAD")}); }

    // The file of a loose object, made writable so that a test can damage it.
    QString looseObjectFile(const QString& hash) const
    {
        const QString file = QDir(m_path).filePath(QStringLiteral(".git/objects/%1/%2").arg(hash.left(2), hash.mid(2)));
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
        return file;
    }

private:
    static QProcessEnvironment dated(const Person& author, const QDateTime& authored, int offsetMinutes,
                                     const std::optional<QDateTime>& committed)
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("GIT_AUTHOR_NAME"), author.name);
        environment.insert(QStringLiteral("GIT_AUTHOR_EMAIL"), author.email);
        environment.insert(QStringLiteral("GIT_AUTHOR_DATE"), gitDate(authored, offsetMinutes));
        environment.insert(QStringLiteral("GIT_COMMITTER_NAME"), author.name);
        environment.insert(QStringLiteral("GIT_COMMITTER_EMAIL"), author.email);
        environment.insert(QStringLiteral("GIT_COMMITTER_DATE"), gitDate(committed.value_or(authored), offsetMinutes));
        return environment;
    }

    QString m_path;
};

} // namespace ledgerly::test
