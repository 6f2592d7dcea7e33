#include "core/Clock.h"
#include "journal/EntryContext.h"
#include "journal/EntryStore.h"
#include "journal/SqlStatement.h"
#include "journal/Task.h"
#include "journal/TaskList.h"
#include "journal/TaskStore.h"
#include "sync/SyncCipher.h"
#include "sync/SyncEngine.h"
#include "sync/SyncFolder.h"
#include "sync/SyncRecord.h"
#include "sync/SyncService.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <map>
#include <memory>
#include <sqlite3.h>
#include <tuple>

using namespace ledgerly;

namespace {

constexpr qint64 Day = 86'400'000;
constexpr qint64 FirstDay = 20'500 * Day;

// An id of Ledgerly's form from the seeded generator, so a seed plays the same way every time.
QString idFrom(QRandomGenerator& random)
{
    QByteArray bytes(16, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32*>(bytes.data()), 4);
    bytes[6] = char((bytes[6] & 0x0f) | 0x40);
    bytes[8] = char((bytes[8] & 0x3f) | 0x80);
    return QUuid::fromRfc4122(bytes).toString(QUuid::WithoutBraces);
}

// Milliseconds that only move on, shared by both devices: each change is later than the one before it.
struct TestClock
{
    qint64 now = 1'800'000'000'000;
    qint64 tick() { return ++now; }
};

struct Entry
{
    QString id, label, text, origin;
    qint64 date = 0, day = 0;
    bool binned = false;
    bool operator==(const Entry&) const = default;
    // What makes it the same entry on both machines: a pulled entry's label and day, else its id.
    QString key() const { return label.isNull() ? id : label + QString::number(day); }
};

// An entry typed by hand on the first day, offset milliseconds into it.
Entry handwritten(const QString& text, qint64 offset = 1)
{
    return {QUuid::createUuid().toString(QUuid::WithoutBraces), {}, text, {}, FirstDay + offset, FirstDay, false};
}

// Makes root the home of a machine whose shared folder is otherFolder, as if one folder were synced between
// them at once.
bool sharesFolderOf(const QString& root, const QString& otherFolder)
{
    return QDir().mkpath(root) && QFile::link(otherFolder, root + QStringLiteral("/shared"));
}

// One machine: a store, its sync, and what the user does there through plain writes to the entries, as saves do.
class Device
{
public:
    Device(const QString& root, TestClock& clock, const QByteArray& passphrase = "correct horse",
           QString id = QUuid::createUuid().toString(QUuid::WithoutBraces))
        : m_id(std::move(id))
        , m_folder(root + QStringLiteral("/shared"))
        , m_store(QStringLiteral("Ledgerly"), root + QStringLiteral("/store.sqlite"))
        , m_clock(clock)
    {
        QVERIFY(m_store.load().isSuccess());
        m_db = SqlStatement::handleOf(m_store.connectionName());
        m_engine = std::make_unique<SyncEngine>(SyncEngine::Settings{m_store.storePath(), m_folder, m_id, passphrase,
                                                                     SyncCipher::Cost::Minimum,
                                                                     [&clock] { return clock.tick(); }});
        const Result<void> opened = m_engine->open();
        QVERIFY2(opened.isSuccess(), qPrintable(opened.isFailure() ? opened.error().message() : QString()));
    }

    const QString& id() const { return m_id; }
    const QString& folder() const { return m_folder; }
    EntryStore& store() { return m_store; }
    SyncEngine& engine() { return *m_engine; }

    void run(const char* sql, const QList<QVariant>& values)
    {
        SqlStatement statement;
        QVERIFY(statement.prepare(m_db, sql).isSuccess());
        for (int i = 0; i < values.size(); ++i) {
            if (values[i].isNull())
                statement.bindNull(i + 1);
            else if (values[i].typeId() == QMetaType::QString)
                statement.bind(i + 1, std::optional(values[i].toString()));
            else
                statement.bind(i + 1, values[i].toLongLong());
        }
        QVERIFY(statement.step().isSuccess());
    }
    void add(const Entry& entry)
    {
        run("INSERT INTO task (id, date, day, label, text, binned, origin) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
            {entry.id, entry.date, entry.day, entry.label.isNull() ? QVariant() : QVariant(entry.label), entry.text,
             qint64(entry.binned), entry.origin.isNull() ? QVariant() : QVariant(entry.origin)});
    }
    QList<Entry> entries() const
    {
        QList<Entry> found;
        SqlStatement query;
        (void)query.prepare(
            m_db, "SELECT id, date, day, label, text, binned, origin FROM task ORDER BY id, label, day, date, text");
        for (Result<bool> row = query.step(); row.isSuccess() && row.value(); row = query.step()) {
            found << Entry{query.text(0),      query.optionalText(3).value_or(QString()),
                           query.text(4),      query.optionalText(6).value_or(QString()),
                           query.int64(1),     query.int64(2),
                           query.int64(5) != 0};
        }
        return found;
    }

    // The meetings the entries stand for, as "text: meeting".
    QStringList meetings() const
    {
        QStringList found;
        SqlStatement query;
        (void)query.prepare(m_db, "SELECT text, meeting FROM task WHERE meeting IS NOT NULL ORDER BY text");
        for (Result<bool> row = query.step(); row.isSuccess() && row.value(); row = query.step())
            found << query.text(0) + QStringLiteral(": ") + query.text(1);
        return found;
    }

private:
    QString m_id;
    QString m_folder;
    EntryStore m_store;
    TestClock& m_clock;
    sqlite3* m_db = nullptr;
    std::unique_ptr<SyncEngine> m_engine;
};

// A sync engine between two shared folders as the user's would be: it copies each device's files across late, in
// any order, sometimes twice, shows some half-written for a while (under a temporary name or the real one), and
// leaves conflict copies and its own temporary files beside them.
class SimulatedEngine
{
public:
    SimulatedEngine(QRandomGenerator& random)
        : m_random(random)
    {}

    // Notices the files written since the last look.
    void scan(const Device& from, const Device& to)
    {
        const QDir source(from.folder() + QStringLiteral("/Ledgerly/") + from.id());
        for (const QString& name : source.entryList(QDir::Files)) {
            const QString target = to.folder() + QStringLiteral("/Ledgerly/") + from.id() + QLatin1Char('/') + name;
            if (!m_seen.contains(target)) {
                m_seen.insert(target);
                m_pending.push_back({source.filePath(name), target});
            }
        }
    }
    // One move of the engine.
    void step()
    {
        if (m_pending.empty())
            return;
        const std::size_t pick = m_random.bounded(quint32(m_pending.size()));
        const auto [source, target] = m_pending[pick];
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile in(source);
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QByteArray bytes = in.readAll();
        switch (m_random.bounded(6)) {
        case 0: // half of it under the real name, the rest later
            write(target, bytes.left(bytes.size() / 2));
            return;
        case 1: // its own temporary file and a conflict copy, never cleaned up
            write(QFileInfo(target).absolutePath() + QStringLiteral("/.syncthing.") + QFileInfo(target).fileName() +
                      QStringLiteral(".tmp"),
                  bytes.left(7));
            write(target + QStringLiteral(".sync-conflict-20261214-101010-ABCDEFG"), bytes);
            write(QFileInfo(target).absolutePath() + QStringLiteral("/~syncthing~x.tmp"), bytes);
            return;
        case 2: // copied, and copied again later
            write(target, bytes);
            return;
        default:
            write(target, bytes);
            m_pending.erase(m_pending.begin() + qsizetype(pick));
        }
    }
    void drain()
    {
        for (const auto& [source, target] : m_pending) {
            QFile in(source);
            QVERIFY(in.open(QIODevice::ReadOnly));
            write(target, in.readAll());
        }
        m_pending.clear();
    }

private:
    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    }

    QRandomGenerator& m_random;
    QSet<QString> m_seen;
    std::vector<std::pair<QString, QString>> m_pending;
};

} // namespace

class TestSync final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Every file skipped is a warning too (the outcomes are checked instead): hundreds of half-copied ones.
        QLoggingCategory::setFilterRules(QStringLiteral("ledgerly.sync.warning=false"));
    }

    // Random adds, edits, bins, restores, moves to another day, deletions and pulls on two machines, synced at random
    // moments through an engine that delays, reorders, duplicates and damages its copies for a while. At the end both
    // stores hold the same entries, and every text typed is in one of them unless the user replaced it on the machine
    // where it stood, or a deletion of its entry came after it.
    void twoStoresConverge_data()
    {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed : {1u, 7u, 42u, 1234u, 99991u, 31337u})
            QTest::addRow("seed %u", seed) << seed;
    }
    void twoStoresConverge()
    {
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        QTemporaryDir dir;
        TestClock clock;
        Device a(dir.filePath(QStringLiteral("a")), clock, "correct horse", idFrom(random));
        Device b(dir.filePath(QStringLiteral("b")), clock, "correct horse", idFrom(random));
        Device* devices[] = {&a, &b};
        SimulatedEngine toB(random), toA(random);

        // What may be missing at the end: texts the user replaced on the machine where they stood, and texts of an
        // entry that was later deleted for ever. A change takes its moment when it is exported (in the application
        // within seconds of its save; here at the device's next sync, which may be long after).
        QSet<QString> replaced;
        std::map<QString, QList<std::pair<qint64, QString>>> typedInto;
        std::map<QString, qint64> deletedAt;
        std::map<const Device*, QStringList> deletedUnexported;
        const auto sync = [&](Device& device) {
            for (const QString& key : std::exchange(deletedUnexported[&device], {}))
                deletedAt[key] = clock.tick();
            return device.engine().importChanges();
        };
        int counter = 0;
        for (int round = 0; round < 300; ++round) {
            Device& device = *devices[random.bounded(2)];
            const QList<Entry> entries = device.entries();
            const auto typeText = [&](const QString& key) {
                const QString text = QStringLiteral("text %1").arg(++counter);
                typedInto[key] << std::pair(clock.tick(), text);
                return text;
            };
            switch (random.bounded(9)) {
            case 0:
            case 1: { // a new entry
                Entry entry;
                entry.id = idFrom(random);
                entry.day = FirstDay + Day * random.bounded(3);
                entry.date = entry.day + random.bounded(Day);
                entry.text = typeText(entry.id);
                device.add(entry);
                break;
            }
            case 2: { // a pull: the same label on the same day is the same entry everywhere
                Entry entry;
                entry.id = idFrom(random);
                entry.day = FirstDay + Day * random.bounded(3);
                entry.label = QStringLiteral("github:pr/%1").arg(random.bounded(4));
                entry.date = entry.day + 3600'000;
                entry.text = QStringLiteral("Pulled %1").arg(entry.label);
                entry.origin = QStringLiteral("repo");
                if (!entries.contains(entry) && std::none_of(entries.cbegin(), entries.cend(), [&](const Entry& known) {
                        return known.label == entry.label && known.day == entry.day;
                    }))
                    device.add(entry);
                break;
            }
            case 3:
            case 4: { // an edit
                if (entries.isEmpty())
                    break;
                const Entry& entry = entries[random.bounded(int(entries.size()))];
                replaced.insert(entry.text);
                device.run("UPDATE task SET text = ?1 WHERE id = ?2 AND day = ?3",
                           {typeText(entry.key()), entry.id, entry.day});
                break;
            }
            case 5: { // to the bin and back
                if (entries.isEmpty())
                    break;
                const Entry& entry = entries[random.bounded(int(entries.size()))];
                device.run("UPDATE task SET binned = ?1 WHERE id = ?2 AND day = ?3",
                           {qint64(!entry.binned), entry.id, entry.day});
                break;
            }
            case 6: { // deleted for ever
                if (entries.isEmpty() || random.bounded(3) != 0)
                    break;
                const Entry& entry = entries[random.bounded(int(entries.size()))];
                deletedUnexported[&device] << entry.key();
                replaced.insert(entry.text);
                device.run("DELETE FROM task WHERE id = ?1 AND day = ?2", {entry.id, entry.day});
                break;
            }
            case 7: { // moved to another day: a pulled entry's key moves with it, as a deletion and a new entry
                if (entries.isEmpty())
                    break;
                const Entry& entry = entries[random.bounded(int(entries.size()))];
                const qint64 day = FirstDay + Day * random.bounded(3);
                if (day == entry.day || std::any_of(entries.cbegin(), entries.cend(), [&](const Entry& known) {
                        return !entry.label.isNull() && known.label == entry.label && known.day == day;
                    }))
                    break;
                if (!entry.label.isNull())
                    deletedUnexported[&device] << entry.key();
                device.run("UPDATE task SET day = ?1, date = ?2 WHERE id = ?3 AND day = ?4",
                           {day, day + entry.date - entry.day, entry.id, entry.day});
                break;
            }
            default: { // a sync, and the engine at work
                const SyncEngine::Outcome outcome = sync(device);
                Q_UNUSED(outcome);
                toB.scan(a, b);
                toA.scan(b, a);
                for (int moves = random.bounded(4); moves > 0; --moves) {
                    toB.step();
                    toA.step();
                }
            }
            }
        }
        // The engine catches up and each machine syncs until neither has anything new.
        for (int settle = 0; settle < 4; ++settle) {
            toB.scan(a, b);
            toA.scan(b, a);
            toB.drain();
            toA.drain();
            for (Device* device : devices) {
                const SyncEngine::Outcome outcome = sync(*device);
                QVERIFY2(outcome.problems.isEmpty(), qPrintable(outcome.problems.join(QLatin1Char('\n'))));
            }
        }

        const QList<Entry> kept = a.entries();
        QCOMPARE(b.entries(), kept);
        QSet<QString> texts;
        for (const Entry& entry : kept)
            texts.insert(entry.text);
        for (const auto& [id, typings] : typedInto) {
            for (const auto& [when, text] : typings) {
                const auto deleted = deletedAt.find(id);
                const bool excused = replaced.contains(text) || (deleted != deletedAt.end() && deleted->second > when);
                QVERIFY2(excused || texts.contains(text), qPrintable(text + QStringLiteral(" was lost")));
            }
        }
    }

    // Without the passphrase the files are noise: a device with another one applies nothing and says so once
    // per file; one with the right passphrase applies them.
    void filesAreUnreadableWithoutThePassphrase()
    {
        QTemporaryDir dir;
        TestClock clock;
        Device writer(dir.filePath(QStringLiteral("w")), clock);
        writer.add(handwritten(QStringLiteral("secret plans")));
        QVERIFY(writer.engine().exportChanges().isSuccess());
        QFile file(writer.folder() + QStringLiteral("/Ledgerly/") + writer.id() + QStringLiteral("/000000000001.ldg"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("secret plans"));

        const QString shared = writer.folder();
        for (const QByteArray& passphrase : {QByteArray("wrong horse"), QByteArray("correct horse")}) {
            const bool right = passphrase == "correct horse";
            Device reader(dir.filePath(QString::fromLatin1(passphrase)), clock, passphrase);
            QVERIFY(QDir(reader.folder()).removeRecursively());
            QVERIFY(QFile::link(shared, reader.folder()));
            const SyncEngine::Outcome outcome = reader.engine().importChanges();
            QCOMPARE(outcome.applied, right ? 1 : 0);
            QCOMPARE(outcome.problems.size(), right ? 0 : 1);
            if (!right) {
                QVERIFY2(
                    outcome.problems.first().endsWith(QStringLiteral("it is sealed with another passphrase than this "
                                                                     "machine's (use the same one on every machine)")),
                    qPrintable(outcome.problems.first()));
            }
            QCOMPARE(reader.entries(), right ? writer.entries() : QList<Entry>());
        }
    }

    // The record reads back exactly what was written (no text apart from an empty one, numbers below zero,
    // any script), and anything cut short, followed by more or of a newer format does not read.
    void recordsReadBackExactly()
    {
        SyncBatch batch;
        batch.device = QStringLiteral("6c1d0c8e-1f6b-4a57-9a0e-1d2c3b4a5f60");
        batch.sequence = 1ull << 40;
        batch.clock.insert(QStringLiteral("0b7e1c1a-2d3e-4f50-8a1b-2c3d4e5f6a7b"), 300);
        SyncChange edit{QStringLiteral("Lday:GitHub"),
                        batch.device + QStringLiteral(":1:0"),
                        {QStringLiteral("a:1:2"), QStringLiteral("b:3:4")},
                        -5,
                        batch.device,
                        SyncEntryState{QStringLiteral("id"), -86'400'000, 1ll << 50, QStringLiteral("GitHub"),
                                       QString::fromUtf8("Überprüft 🎉 日本語"), QString(""), true,
                                       QStringLiteral("2026-03-05T09:00:00Z Planning")}};
        SyncChange empty = edit;
        empty.change += QLatin1Char('1');
        empty.state->label.reset();
        empty.state->text = QString();
        empty.state->origin.reset();
        empty.state->binned = false;
        empty.state->meeting.reset();
        SyncChange tombstone{QStringLiteral("gone"), batch.device + QStringLiteral(":1:2"), {}, 7, batch.device, {}};
        batch.changes = {edit, empty, tombstone};

        const QByteArray bytes = SyncRecord::encode(batch);
        const Result<SyncBatch> read = SyncRecord::decode(bytes);
        QVERIFY(read.isSuccess());
        QCOMPARE(read.value().device, batch.device);
        QCOMPARE(read.value().sequence, batch.sequence);
        QCOMPARE(read.value().clock, batch.clock);
        QCOMPARE(read.value().changes.size(), batch.changes.size());
        for (qsizetype i = 0; i < batch.changes.size(); ++i) {
            const SyncChange& a = read.value().changes[i];
            const SyncChange& b = batch.changes[i];
            QCOMPARE(std::tie(a.key, a.change, a.parents, a.modified, a.device),
                     std::tie(b.key, b.change, b.parents, b.modified, b.device));
            QCOMPARE(a.state, b.state);
        }
        QVERIFY(read.value().changes[1].state->text.has_value());
        QVERIFY(!read.value().changes[1].state->label.has_value());

        for (qsizetype size = 0; size < bytes.size(); ++size)
            QVERIFY2(SyncRecord::decode(bytes.left(size)).isFailure(), qPrintable(QString::number(size)));
        QVERIFY(SyncRecord::decode(bytes + '\0').isFailure());
        QByteArray newer = bytes;
        newer[0] = char(SyncRecord::Format + 1);
        QVERIFY(SyncRecord::decode(newer).error().message().contains(QStringLiteral("newer version")));
    }

    // A damaged, cut short or newer file is skipped with one line saying which, nothing of it applied, and applied
    // once whole.
    void damagedFilesAreSkippedUntilWhole_data()
    {
        QTest::addColumn<int>("damage");
        QTest::addColumn<QString>("said");
        QTest::newRow("cut short") << 0 << "it is damaged";
        QTest::newRow("a byte flipped") << 1 << "it is damaged";
        QTest::newRow("a newer format") << 2 << "it was written by a newer version of Ledgerly";
    }
    void damagedFilesAreSkippedUntilWhole()
    {
        QFETCH(int, damage);
        QFETCH(QString, said);
        QTemporaryDir dir;
        TestClock clock;
        Device writer(dir.filePath(QStringLiteral("w")), clock);
        Device reader(dir.filePath(QStringLiteral("r")), clock);
        for (int i = 0; i < 3; ++i) {
            writer.add(handwritten(QStringLiteral("entry %1").arg(i), i));
        }
        QVERIFY(writer.engine().exportChanges().isSuccess());
        const QString name = QStringLiteral("/Ledgerly/") + writer.id();
        QVERIFY(QDir().mkpath(reader.folder() + name));
        for (const QString& file :
             {QStringLiteral("/salt"), QStringLiteral("/check"), QStringLiteral("/000000000001.ldg")})
            QVERIFY(QFile::copy(writer.folder() + name + file, reader.folder() + name + file));
        const QString copy = reader.folder() + name + QStringLiteral("/000000000001.ldg");
        QFile file(copy);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        const QByteArray whole = bytes;
        if (damage == 0)
            bytes.chop(5);
        else if (damage == 1)
            bytes[bytes.size() - 20] = char(bytes[bytes.size() - 20] ^ 1);
        else
            bytes[7] = char(SyncCipher::Format + 1);
        QVERIFY(file.resize(0) && file.write(bytes) == bytes.size());
        file.close();

        SyncEngine::Outcome outcome = reader.engine().importChanges();
        QCOMPARE(outcome.applied, 0);
        QCOMPARE(outcome.problems.size(), 1);
        QVERIFY(reader.entries().isEmpty());
        QVERIFY2(outcome.problems.first().endsWith(said), qPrintable(outcome.problems.first()));

        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(whole) == whole.size());
        file.close();
        outcome = reader.engine().importChanges();
        QCOMPARE(outcome.applied, 1);
        QCOMPARE(reader.entries(), writer.entries());
    }

    // What another machine adds, edits and deletes reaches the shown day's list while the panel is open, through
    // the service on its own thread: the same record changes in place, a deleted one leaves the list.
    void landedChangesReachTheShownDay()
    {
        QTemporaryDir dir;
        TestClock clock;
        Device other(dir.filePath(QStringLiteral("other")), clock);
        Device here(dir.filePath(QStringLiteral("here")), clock);
        const DayKey day = DayKey::fromStored(QDateTime::fromMSecsSinceEpoch(FirstDay, Qt::UTC));
        ManualClock manual(day.date().startOfDay().addSecs(12 * 3600));
        TaskStore taskStore(here.store().context(), nullptr, manual, day);
        SyncService service(here.store().storePath());
        service.setKeyCost(SyncCipher::Cost::Minimum);
        connect(&service, &SyncService::landed, &taskStore, &TaskStore::rereadDays);
        service.start(other.folder(), "correct horse", here.id());

        const Entry written = handwritten(QStringLiteral("written over there"), 60'000);
        const QString id = written.id;
        other.add(written);
        QVERIFY(other.engine().exportChanges().isSuccess());
        service.syncNow();
        QTRY_COMPARE(taskStore.taskList()->items().size(), 1);
        Task* task = taskStore.taskList()->items().first();
        QCOMPARE(task->text(), QStringLiteral("written over there"));

        other.run("UPDATE task SET text = 'edited over there' WHERE id = ?1", {id});
        QVERIFY(other.engine().exportChanges().isSuccess());
        service.syncNow();
        QTRY_COMPARE(task->text(), QStringLiteral("edited over there"));
        QCOMPARE(taskStore.taskList()->items(), QList<Task*>{task});

        other.run("DELETE FROM task WHERE id = ?1", {id});
        QVERIFY(other.engine().exportChanges().isSuccess());
        service.syncNow();
        QTRY_VERIFY(taskStore.taskList()->items().isEmpty());
        QVERIFY(service.status().problems.isEmpty());
        QCOMPARE(service.status().devices.size(), 1);
    }

    // The user types while a sync lands another machine's change to the same entry: the save that follows keeps
    // both texts, on both machines and on the day shown, whatever the save was (the text alone, the text and the
    // bin, a deletion).
    void aSaveOverALandedChangeKeepsBoth_data()
    {
        QTest::addColumn<int>("edit"); // 0: the text, 1: the text and the bin, 2: a deletion
        QTest::addColumn<QStringList>("texts");
        const QString there = QStringLiteral("edited over there");
        QTest::newRow("the text") << 0 << QStringList{there, QStringLiteral("typed here")};
        QTest::newRow("the text and the bin") << 1 << QStringList{there, QStringLiteral("typed here")};
        QTest::newRow("a deletion") << 2 << QStringList{there};
    }
    void aSaveOverALandedChangeKeepsBoth()
    {
        QFETCH(int, edit);
        QFETCH(QStringList, texts);
        QTemporaryDir dir;
        TestClock clock;
        Device other(dir.filePath(QStringLiteral("other")), clock);
        QVERIFY(sharesFolderOf(dir.filePath(QStringLiteral("here")), other.folder()));
        Device here(dir.filePath(QStringLiteral("here")), clock);
        const Entry written = handwritten(QStringLiteral("written over there"), 60'000);
        other.add(written);
        QVERIFY(other.engine().exportChanges().isSuccess());
        QCOMPARE(here.engine().importChanges().applied, 1);

        EntryContext* context = here.store().context();
        const DayKey day = DayKey::fromStored(QDateTime::fromMSecsSinceEpoch(FirstDay, Qt::UTC));
        ManualClock manual(day.date().startOfDay().addSecs(12 * 3600));
        TaskStore taskStore(context, nullptr, manual, day);
        QCOMPARE(taskStore.taskList()->items().size(), 1);
        Task* task = taskStore.taskList()->items().first();
        if (edit == 2) {
            context->removeTask(task);
        } else {
            task->setText(QStringLiteral("typed here"));
            task->setBinned(edit == 1);
        }
        other.run("UPDATE task SET text = 'edited over there' WHERE id = ?1", {written.id});
        QVERIFY(other.engine().exportChanges().isSuccess());
        QCOMPARE(here.engine().importChanges().applied, 1);
        QVERIFY(context->save().isSuccess());

        QVERIFY(here.engine().exportChanges().isSuccess());
        other.engine().importChanges();
        QCOMPARE(here.entries(), other.entries());
        QStringList kept;
        for (const Entry& entry : here.entries())
            kept << entry.text;
        kept.sort();
        QCOMPARE(kept, texts);
        // The shown day holds both, what landed read in once the save is done.
        QTRY_COMPARE(taskStore.taskList()->items().size(), texts.size());
        if (edit != 2) {
            // The record shown is the entry that holds what was typed, right below the other.
            QCOMPARE(task->text(), QStringLiteral("typed here"));
            QCOMPARE(task->date().toMSecsSinceEpoch(), written.date + 1);
            QVERIFY(task->id() != QUuid(written.id));
        }
    }

    // Another folder chosen later gets every entry from the first file on: a reader there starts at file 1.
    void anotherFolderGetsEveryEntry()
    {
        QTemporaryDir dir;
        TestClock clock;
        Device writer(dir.filePath(QStringLiteral("w")), clock);
        writer.add(handwritten(QStringLiteral("before the move")));
        QVERIFY(writer.engine().exportChanges().isSuccess());

        const QString moved = dir.filePath(QStringLiteral("moved"));
        SyncEngine again({writer.store().storePath(), moved, writer.id(), "correct horse", SyncCipher::Cost::Minimum,
                          [&clock] { return clock.tick(); }});
        QVERIFY(again.open().isSuccess());
        QVERIFY(again.exportChanges().isSuccess());
        QCOMPARE(SyncFolder(moved).sequences(writer.id()), QList<quint64>{1});

        Device reader(dir.filePath(QStringLiteral("r")), clock);
        SyncEngine readerThere({reader.store().storePath(), moved, reader.id(), "correct horse",
                                SyncCipher::Cost::Minimum, [&clock] { return clock.tick(); }});
        QVERIFY(readerThere.open().isSuccess());
        QCOMPARE(readerThere.importChanges().applied, 1);
        QCOMPARE(reader.entries(), writer.entries());
    }

    // A calendar's entry names its meeting on every machine, so another calendar pulled there adds nothing.
    void aMeetingTravelsWithItsEntry()
    {
        QTemporaryDir dir;
        TestClock clock;
        Device writer(dir.filePath(QStringLiteral("w")), clock);
        writer.run("INSERT INTO task (id, date, day, label, text, binned, meeting) VALUES (?1, ?2, ?3, ?4, ?5, 0, ?6)",
                   {QUuid::createUuid().toString(QUuid::WithoutBraces), FirstDay + 10, FirstDay,
                    QStringLiteral("Google Calendar:planning"), QStringLiteral("Attended Planning"),
                    QStringLiteral("2026-03-05T09:00:00Z Planning")});
        QVERIFY(writer.engine().exportChanges().isSuccess());

        Device reader(dir.filePath(QStringLiteral("r")), clock);
        SyncEngine there({reader.store().storePath(), writer.folder(), reader.id(), "correct horse",
                          SyncCipher::Cost::Minimum, [&clock] { return clock.tick(); }});
        QVERIFY(there.open().isSuccess());
        QCOMPARE(there.importChanges().applied, 1);
        QCOMPARE(reader.meetings(), QStringList{"Attended Planning: 2026-03-05T09:00:00Z Planning"});
    }

    // A store synced by an earlier Ledgerly kept each entry's lone head among the heads, marked as held by the row.
    // Such a store goes on: an edit on either side lands on the other as an edit, with no copy of a conflict.
    void headsKeptAsMarksStillMerge()
    {
        QTemporaryDir dir;
        TestClock clock;
        Device a(dir.filePath(QStringLiteral("a")), clock);
        QVERIFY(sharesFolderOf(dir.filePath(QStringLiteral("b")), a.folder()));
        Device b(dir.filePath(QStringLiteral("b")), clock);
        const auto exchange = [&] {
            for (Device* device : {&a, &b, &a})
                QVERIFY(device->engine().importChanges().problems.isEmpty());
        };
        const Entry entry = handwritten(QStringLiteral("first"));
        a.add(entry);
        exchange();
        QCOMPARE(b.entries(), a.entries());
        for (Device* device : {&a, &b}) {
            device->run("INSERT INTO sync_head (key, change, modified, device, state) SELECT task.id, change, "
                        "modified, device, '=' FROM sync_row JOIN task USING (pk)",
                        {});
            device->run("DELETE FROM sync_row", {});
        }

        b.run("UPDATE task SET text = ?1 WHERE id = ?2", {QStringLiteral("second"), entry.id});
        exchange();
        a.run("UPDATE task SET text = ?1 WHERE id = ?2", {QStringLiteral("third"), entry.id});
        exchange();
        const QList<Entry> kept = a.entries();
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.first().text, QStringLiteral("third"));
        QCOMPARE(b.entries(), kept);
    }

    // Only Ledgerly's own names are read: a sync engine's conflict copies, partial and temporary files are not.
    void onlyChangeFileNamesAreRead_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("sequence"); // -1: not read
        QTest::newRow("a change file") << QStringLiteral("000000000042.ldg") << qint64(42);
        QTest::newRow("too few digits") << QStringLiteral("42.ldg") << qint64(-1);
        QTest::newRow("Syncthing's conflict copy")
            << QStringLiteral("000000000042.sync-conflict-20261214-101010-ABCDEFG.ldg") << qint64(-1);
        QTest::newRow("Syncthing's temporary") << QStringLiteral(".syncthing.000000000042.ldg.tmp") << qint64(-1);
        QTest::newRow("Syncthing's temporary on Windows")
            << QStringLiteral("~syncthing~000000000042.ldg.tmp") << qint64(-1);
        QTest::newRow("a conflicted copy") << QStringLiteral("000000000042 (conflicted copy).ldg") << qint64(-1);
        QTest::newRow("a temporary") << QStringLiteral("000000000042.ldg.tmp") << qint64(-1);
        QTest::newRow("a partial download") << QStringLiteral("000000000042.ldg.part") << qint64(-1);
    }
    void onlyChangeFileNamesAreRead()
    {
        QFETCH(QString, name);
        QFETCH(qint64, sequence);
        const std::optional<quint64> read = SyncFolder::sequenceOf(name);
        QCOMPARE(read ? qint64(*read) : -1, sequence);
    }
};

QTEST_GUILESS_MAIN(TestSync)
#include "tst_sync.moc"
