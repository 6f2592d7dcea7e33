#include "GitFixture.h"
#include "TestEnvironment.h"
#include "integrations/GitCommitReader.h"
#include "integrations/GitPackReader.h"

#include <QTemporaryDir>
#include <QtEndian>
#include <git2/oid.h>
#include <sys/stat.h>

using namespace ledgerly;
using namespace ledgerly::test;

namespace {

const QDateTime dayStart(QDate(2026, 3, 5), QTime(0, 0), Qt::UTC);
const QDateTime dayEnd = dayStart.addDays(1);

git_oid oidOf(const QString& hash)
{
    git_oid id;
    git_oid_fromstr(&id, hash.toLatin1().constData());
    return id;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// One entry of a pack's index, as `git show-index` lists them: in the order of the index.
struct IndexEntry
{
    quint64 offset;
    QString hash;
};

// The files of the one pack under objects, and the index's entries.
struct PackFiles
{
    QString index;
    QString data;
    QList<IndexEntry> entries;

    qsizetype position(const QString& hash) const
    {
        for (qsizetype i = 0; i < entries.size(); ++i) {
            if (entries[i].hash == hash)
                return i;
        }
        return -1;
    }
};

PackFiles packFiles(const GitFixture& repo, const QString& objects)
{
    PackFiles files;
    const QStringList indexes = QDir(objects + QStringLiteral("/pack")).entryList({QStringLiteral("*.idx")});
    if (indexes.size() != 1)
        return files;
    files.index = objects + QStringLiteral("/pack/") + indexes.first();
    files.data = files.index.chopped(4) + QStringLiteral(".pack");
    const QString listing = repo.git({QStringLiteral("show-index")}, {}, files.index);
    for (const QString& line : listing.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char(' '));
        files.entries.append({fields.at(0).toULongLong(), fields.at(1)});
    }
    return files;
}

// Writes bytes at offset of file, or cuts the file to offset when bytes is empty.
void patch(const QString& file, qint64 offset, const QByteArray& bytes)
{
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    QFile handle(file);
    QVERIFY(handle.open(QIODevice::ReadWrite));
    if (bytes.isEmpty()) {
        QVERIFY(handle.resize(offset));
        return;
    }
    QVERIFY(handle.seek(offset));
    QCOMPARE(handle.write(bytes), bytes.size());
}

void replaceWithPipe(const QString& file)
{
    QVERIFY(QFile::remove(file));
    QCOMPARE(mkfifo(QFile::encodeName(file).constData(), 0600), 0);
}

QByteArray bigEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

} // namespace

// Commits read straight from pack files: the text git stored, and nothing at all wherever a pack is damaged or
// holds what only libgit2 reads, so that libgit2 reads it or reports it.
class GitPackTest final : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_repo;
    QStringList m_packed; // every commit, packed
    QStringList m_day;    // the commits of the day by the user, packed and loose
    QString m_loose;      // made after packing

    QString objects(const QString& repository) const { return repository + QStringLiteral("/.git/objects"); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        GitFixture repo(m_dir.filePath(QStringLiteral("work")));
        repo.init();
        m_repo = repo.path();
        repo.commit(QStringLiteral("Yesterday"), me, dayStart.addSecs(-3600), 0);
        m_day << repo.commit(QStringLiteral("Morning"), me, dayStart.addSecs(9 * 3600), 2 * 60);
        repo.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("topic")});
        m_day << repo.commit(QStringLiteral("On the topic"), me, dayStart.addSecs(10 * 3600), -5 * 60);
        repo.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main")});
        repo.commit(QStringLiteral("A colleague's"), colleague, dayStart.addSecs(11 * 3600), 0);
        m_day << repo.merge(QStringLiteral("topic"), QStringLiteral("Merge pull request #4 from me/topic"), me,
                            dayStart.addSecs(12 * 3600));
        // Every object whole (no deltas), in one pack; then one more commit, loose.
        repo.git({QStringLiteral("repack"), QStringLiteral("-adq"), QStringLiteral("--window=0")});
        m_packed = repo.git({QStringLiteral("rev-list"), QStringLiteral("--all")}).split(QLatin1Char('\n'));
        m_loose = repo.commit(QStringLiteral("Evening"), me, dayStart.addSecs(18 * 3600), 0);
        m_day << m_loose;
        QCOMPARE(m_packed.size(), 5);
    }

    void readsCommitsAsGitStoresThem()
    {
        GitPackReader packs(objects(m_repo));
        QCOMPARE(packs.packCount(), size_t(1));
        const GitFixture repo(m_repo);
        for (const QString& hash : std::as_const(m_packed)) {
            const std::optional<std::string_view> text = packs.readCommit(oidOf(hash));
            QVERIFY2(text, qPrintable(hash));
            QCOMPARE(QString::fromUtf8(text->data(), qsizetype(text->size())).trimmed(),
                     repo.git({QStringLiteral("cat-file"), QStringLiteral("commit"), hash}));
        }
        // What the pack does not hold is libgit2's to read: a loose commit, a tree, an unknown name.
        QVERIFY(!packs.readCommit(oidOf(m_loose)));
        QVERIFY(!packs.readCommit(oidOf(repo.git({QStringLiteral("rev-parse"), m_packed.first() + "^{tree}"}))));
        QVERIFY(!packs.readCommit(oidOf(QStringLiteral("0123456789abcdef0123456789abcdef01234567"))));

        // A walk over packed and loose commits alike.
        const Result<QList<GitCommit>> commits = GitCommitReader(dayStart, dayEnd, {me.email}).read(m_repo);
        QVERIFY2(commits.isSuccess(), qPrintable(commits.isFailure() ? commits.error().message() : QString()));
        QStringList hashes;
        for (const GitCommit& commit : commits.value())
            hashes << commit.hash;
        QCOMPARE(sorted(hashes), sorted(m_day));
    }

    // Enough names that the index's look-up has to guess, jump and scan within each fan-out bucket (about eighty
    // names each): every commit is found, and names that are not there are not.
    void findsEveryNameOfALargeIndex()
    {
        constexpr int Commits = 20'000;
        QByteArray stream;
        for (int i = 1; i <= Commits; ++i) {
            const QByteArray message = "Change " + QByteArray::number(i) + '\n';
            stream += "commit refs/heads/main\nmark :" + QByteArray::number(i) + "\ncommitter Me <me@example.com> " +
                      QByteArray::number(1700000000 + i) + " +0000\ndata " + QByteArray::number(message.size()) + '\n' +
                      message + '\n';
        }
        QTemporaryDir dir;
        QFile input(dir.filePath(QStringLiteral("history")));
        QVERIFY(input.open(QIODevice::WriteOnly));
        input.write(stream);
        input.close();
        GitFixture repo(dir.filePath(QStringLiteral("large")));
        repo.init();
        repo.git({QStringLiteral("fast-import"), QStringLiteral("--quiet")}, {}, input.fileName());
        repo.git({QStringLiteral("repack"), QStringLiteral("-adq"), QStringLiteral("--window=0")});
        const QStringList hashes =
            repo.git({QStringLiteral("rev-list"), QStringLiteral("--all")}).split(QLatin1Char('\n'));
        QCOMPARE(hashes.size(), Commits);

        GitPackReader packs(objects(repo.path()));
        int found = 0;
        for (const QString& hash : hashes)
            found += packs.readCommit(oidOf(hash)) ? 1 : 0;
        QCOMPARE(found, Commits);
        // Each name with its last byte changed: beside a real one, in the same bucket, and not there.
        int absent = 0;
        for (qsizetype i = 0; i < hashes.size(); i += 10) {
            git_oid id = oidOf(hashes[i]);
            id.id[GIT_OID_RAWSZ - 1] ^= 0x5a;
            absent += packs.readCommit(id) ? 0 : 1;
        }
        QCOMPARE(absent, Commits / 10);
    }

    void damagedPacksAreLeftToLibgit2_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("packRefused");
        QTest::newRow("entry offset past the pack") << QStringLiteral("offset past end") << false;
        QTest::newRow("entry offset inside the pack header") << QStringLiteral("offset in header") << false;
        QTest::newRow("large offset that is not there") << QStringLiteral("missing large offset") << false;
        QTest::newRow("entry is a delta") << QStringLiteral("delta") << false;
        QTest::newRow("entry size not that of the data") << QStringLiteral("size") << false;
        QTest::newRow("compressed data damaged") << QStringLiteral("data") << false;
        QTest::newRow("pack cut inside the entry") << QStringLiteral("cut pack") << false;
        QTest::newRow("fan-out out of order") << QStringLiteral("fan-out") << true;
        QTest::newRow("index cut short") << QStringLiteral("cut index") << true;
        QTest::newRow("index of another version") << QStringLiteral("version") << true;
        QTest::newRow("pack counts other objects") << QStringLiteral("count") << true;
        // Opening a named pipe for reading waits for a writer that never comes.
        QTest::newRow("pack is a named pipe") << QStringLiteral("pipe for pack") << true;
        QTest::newRow("index is a named pipe") << QStringLiteral("pipe for index") << true;
    }

    // Each damage to a copy of the pack: the damaged commit (or the whole pack) is not read from it, nothing is
    // read outside the files (the sanitizers watch), and the commits around it still are.
    void damagedPacksAreLeftToLibgit2()
    {
        QFETCH(QString, damage);
        QFETCH(bool, packRefused);
        QTemporaryDir copy;
        const QString packFolder = copy.filePath(QStringLiteral("objects/pack"));
        QVERIFY(QDir().mkpath(packFolder));
        const PackFiles original = packFiles(GitFixture(m_repo), objects(m_repo));
        QVERIFY(!original.entries.isEmpty());
        const QString index = packFolder + QLatin1Char('/') + QFileInfo(original.index).fileName();
        const QString data = packFolder + QLatin1Char('/') + QFileInfo(original.data).fileName();
        QVERIFY(QFile::copy(original.index, index) && QFile::copy(original.data, data));

        // The newest packed commit is damaged; its first parent is not.
        const QString target = m_packed.first();
        const QString other = m_packed.last();
        const qsizetype position = original.position(target);
        QVERIFY(position >= 0);
        const quint64 count = quint64(original.entries.size());
        const qint64 offsetEntry = qint64(8 + 1024 + count * 24 + 4 * quint64(position));
        const qint64 entry = qint64(original.entries[position].offset);
        QFile packData(data);
        QVERIFY(packData.open(QIODevice::ReadOnly));
        const QByteArray bytes = packData.readAll();
        packData.close();
        qint64 body = entry + 1;
        while (uchar(bytes[body - 1]) & 0x80)
            ++body;

        if (damage == QLatin1String("offset past end"))
            patch(index, offsetEntry, bigEndian32(quint32(bytes.size() + 1000)));
        else if (damage == QLatin1String("offset in header"))
            patch(index, offsetEntry, bigEndian32(4));
        else if (damage == QLatin1String("missing large offset"))
            patch(index, offsetEntry, bigEndian32(0x80000003u));
        else if (damage == QLatin1String("delta"))
            patch(data, entry, QByteArray(1, char((uchar(bytes[entry]) & 0x8f) | (6 << 4))));
        else if (damage == QLatin1String("size"))
            patch(data, entry, QByteArray(1, char(uchar(bytes[entry]) ^ 0x01)));
        else if (damage == QLatin1String("data"))
            patch(data, body + 6, QByteArray(1, char(~uchar(bytes[body + 6]))));
        else if (damage == QLatin1String("cut pack"))
            patch(data, body + 30, QByteArray()); // the pack ends inside the entry
        else if (damage == QLatin1String("fan-out"))
            patch(index, 8, bigEndian32(0xffffffffu));
        else if (damage == QLatin1String("cut index"))
            patch(index, qint64(8 + 1024 + count * 20), QByteArray());
        else if (damage == QLatin1String("version"))
            patch(index, 4, bigEndian32(3));
        else if (damage == QLatin1String("count"))
            patch(data, 8, bigEndian32(quint32(count + 1)));
        else if (damage == QLatin1String("pipe for pack"))
            replaceWithPipe(data);
        else if (damage == QLatin1String("pipe for index"))
            replaceWithPipe(index);

        GitPackReader packs(copy.filePath(QStringLiteral("objects")));
        QCOMPARE(packs.packCount(), size_t(packRefused ? 0 : 1));
        QVERIFY(!packs.readCommit(oidOf(target)));
        // A cut pack loses what came after the cut; elsewhere the rest of the pack is as good as it was.
        if (!packRefused && damage != QLatin1String("cut pack"))
            QVERIFY(packs.readCommit(oidOf(other)));
    }

    // libgit2 would open a named pipe in place of the pack's index and wait for ever: the repository is
    // reported instead.
    void namedPipeInThePackFolderFailsTheRead()
    {
        const QString path = m_dir.filePath(QStringLiteral("pipe.git"));
        GitFixture(m_dir.path())
            .git({QStringLiteral("clone"), QStringLiteral("-q"), QStringLiteral("--bare"), QStringLiteral("--no-local"),
                  m_repo, path});
        const PackFiles files = packFiles(GitFixture(path), path + QStringLiteral("/objects"));
        replaceWithPipe(files.index);

        const Result<QList<GitCommit>> commits = GitCommitReader(dayStart, dayEnd, {me.email}).read(path);
        QVERIFY(commits.isFailure());
        QCOMPARE(commits.error().message(),
                 QStringLiteral("objects/pack/%1 is not an ordinary file").arg(QFileInfo(files.index).fileName()));
    }

    // Where the pack is damaged, libgit2 reads the object too, and its words fail the repository.
    void damagedPackedCommitFailsTheRead()
    {
        const QString path = m_dir.filePath(QStringLiteral("damaged.git"));
        GitFixture(m_dir.path())
            .git({QStringLiteral("clone"), QStringLiteral("-q"), QStringLiteral("--bare"), QStringLiteral("--no-local"),
                  m_repo, path});
        const GitFixture repo(path);
        const PackFiles files = packFiles(repo, path + QStringLiteral("/objects"));
        const qsizetype position = files.position(m_loose);
        QVERIFY(position >= 0);
        // Deep inside the commit's compressed text.
        patch(files.data, qint64(files.entries[position].offset) + 12, QByteArray(4, '\x55'));

        const Result<QList<GitCommit>> commits = GitCommitReader(dayStart, dayEnd, {me.email}).read(path);
        QVERIFY(commits.isFailure());
        QVERIFY2(!commits.error().message().isEmpty(), "libgit2 says what is wrong");
    }
};

LEDGERLY_TEST_MAIN(GitPackTest)
#include "tst_git_pack.moc"
