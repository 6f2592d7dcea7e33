#include "sync/SyncEngine.h"

#include "journal/EntryRows.h"
#include "journal/SearchIndex.h"
#include "journal/SqlStatement.h"

#include <QLoggingCategory>
#include <QScopeGuard>
#include <QUuid>
#include <algorithm>
#include <sqlite3.h>

Q_LOGGING_CATEGORY(lcSync, "ledgerly.sync")

namespace ledgerly {

namespace {

// The key of an entry as SQL computes it from a row (NEW or OLD), the same as SyncRecord::keyOf.
#define LEDGERLY_SYNC_KEY(row)                                                                                         \
    "CASE WHEN " row ".label IS NULL THEN " row ".id ELSE 'L' || " row ".day || ':' || " row ".label END"
#define LEDGERLY_SYNC_NOTE(row)                                                                                        \
    "INSERT OR IGNORE INTO sync_outbox (key) SELECT " LEDGERLY_SYNC_KEY(row) " WHERE " row ".id IS NOT NULL OR " row   \
                                                                             ".label IS NOT NULL;"

#define LEDGERLY_SYNC_LEAVE_HEAD(row)                                                                                  \
    "INSERT OR REPLACE INTO sync_head (key, change, modified, device, state) SELECT " LEDGERLY_SYNC_KEY(               \
        row) ", change, modified, device, '=' FROM sync_row WHERE pk = " row                                           \
             ".pk; DELETE FROM sync_row WHERE pk = " row ".pk;"

#define LEDGERLY_SYNC_REKEYED "(" LEDGERLY_SYNC_KEY("OLD") ") IS NOT (" LEDGERLY_SYNC_KEY("NEW") ")"

constexpr const char* Schema[] = {
    "CREATE TABLE IF NOT EXISTS sync_outbox (key TEXT PRIMARY KEY NOT NULL) WITHOUT ROWID",
    // One row while the sync writes the entries: its own writes are no local change.
    "CREATE TABLE IF NOT EXISTS sync_applying (flag INTEGER)",
    "CREATE TABLE IF NOT EXISTS sync_head (key TEXT NOT NULL, change TEXT NOT NULL, modified INTEGER NOT NULL, "
    "device TEXT NOT NULL, state BLOB, PRIMARY KEY (key, change)) WITHOUT ROWID",
    // The lone head of an entry whose state is its row, by the row's number: written in the order rows are, so a
    // day's new entries share a page or two instead of one page each among every entry's keys.
    "CREATE TABLE IF NOT EXISTS sync_row (pk INTEGER PRIMARY KEY, change TEXT NOT NULL, modified INTEGER NOT NULL, "
    "device TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS sync_device (device TEXT PRIMARY KEY NOT NULL, applied INTEGER NOT NULL, "
    "seen INTEGER NOT NULL DEFAULT 0) WITHOUT ROWID",
    // Entries are found by id when another device's change lands.
    "CREATE INDEX IF NOT EXISTS task_id ON task (id)",
    "CREATE TRIGGER IF NOT EXISTS sync_insert AFTER INSERT ON task WHEN NOT EXISTS (SELECT 1 FROM sync_applying) "
    "BEGIN " LEDGERLY_SYNC_NOTE("NEW") " END",
    "CREATE TRIGGER IF NOT EXISTS sync_update AFTER UPDATE ON task WHEN NOT EXISTS (SELECT 1 FROM sync_applying) "
    "BEGIN " LEDGERLY_SYNC_NOTE("OLD") LEDGERLY_SYNC_NOTE("NEW") " END",
    "CREATE TRIGGER IF NOT EXISTS sync_delete AFTER DELETE ON task WHEN NOT EXISTS (SELECT 1 FROM sync_applying) "
    "BEGIN " LEDGERLY_SYNC_NOTE("OLD") " END",
    // A row deleted or given another key here leaves the head it held with its key, marked as held by the row:
    // the next export finds the key's row gone and sends that as a change made on top of the head.
    "CREATE TRIGGER IF NOT EXISTS sync_row_delete AFTER DELETE ON task WHEN NOT EXISTS (SELECT 1 FROM sync_applying) "
    "BEGIN " LEDGERLY_SYNC_LEAVE_HEAD("OLD") " END",
    "CREATE TRIGGER IF NOT EXISTS sync_row_rekey AFTER UPDATE OF id, day, label ON task WHEN NOT EXISTS (SELECT 1 "
    "FROM sync_applying) AND " LEDGERLY_SYNC_REKEYED " BEGIN " LEDGERLY_SYNC_LEAVE_HEAD("OLD") " END",
};

// The state of a head that is the entry's row, kept among the heads: for a row deleted or given another key here
// since (and by stores synced before heads were kept beside their rows).
constexpr char RowHeld[] = "=";

// A file of more changes than this gets a large page cache while it is applied.
constexpr qsizetype LargeBatch = 1000;

// An entry's row with the head kept beside it.
constexpr char RowColumns[] =
    "SELECT task.pk, id, date, day, label, text, binned, origin, meeting, sync_row.change, "
    "sync_row.modified, sync_row.device FROM task LEFT JOIN sync_row ON sync_row.pk = task.pk ";

Error failure(const QString& message)
{
    return Error(QStringLiteral("Ledgerly.Sync"), 4, message);
}

// The id of the entry that keeps a losing change's text: the same on every device that resolves the conflict.
QString copyId(const QString& change)
{
    static const QUuid space = QUuid::fromString(QStringLiteral("6f1c3a52-8d0b-4c55-9a3e-2f7d1e9b4c10"));
    return QUuid::createUuidV5(space, change).toString(QUuid::WithoutBraces);
}

// A row to read: a step that succeeded and found one.
bool hasRow(const Result<bool>& step)
{
    return step.isSuccess() && step.value();
}

} // namespace

struct SyncEngine::Statements
{
    // Each prepared once with its one SQL text.
    SqlStatement outbox, pending, note, heads, dropHeads, dropHead, addHead, rowHead, dropRowHead, byId, byLabel,
        insert, update, remove, applied, setApplied, queue;
};

SyncEngine::SyncEngine(Settings settings)
    : m_settings(std::move(settings))
    , m_folder(m_settings.folder)
    , m_statements(std::make_unique<Statements>())
{
    if (!m_settings.now)
        m_settings.now = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

SyncEngine::~SyncEngine()
{
    m_statements.reset(); // finalized before the connection closes
    sqlite3_close(m_db);
}

Result<void> SyncEngine::exec(const char* sql)
{
    return SqlStatement::exec(m_db, sql, QStringLiteral("Cannot sync the entries"));
}

Result<void> SyncEngine::prepared(SqlStatement& statement, const char* sql)
{
    if (Result<void> done = statement.prepare(m_db, sql); done.isFailure())
        return SqlStatement::inContext(done.error(), QStringLiteral("Cannot sync the entries"));
    return {};
}

Result<void> SyncEngine::open()
{
    if (!SyncFolder::isDeviceId(m_settings.device))
        return failure(QStringLiteral("The device id %1 is not one Ledgerly made").arg(m_settings.device));
    if (sqlite3_open_v2(m_settings.storePath.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return SqlStatement::lastError(m_db, QStringLiteral("Cannot open the entry store for syncing"));
    sqlite3_busy_timeout(m_db, 5000);
    if (Result<void> functions = SearchIndex::registerFunctions(m_db); functions.isFailure())
        return functions;
    if (Result<void> begun = exec("BEGIN IMMEDIATE"); begun.isFailure())
        return begun;
    for (const char* sql : Schema) {
        if (Result<void> done = exec(sql); done.isFailure()) {
            (void)exec("ROLLBACK");
            return done;
        }
    }
    // The first time on this store, every entry it holds is a change to export. So too in a folder that holds none
    // of this device's files (another folder chosen): the others would wait for its first file for ever, and what
    // the store knows of the old folder's devices means nothing here.
    Result<quint64> own = appliedOf(m_settings.device);
    if (own.isSuccess() && own.value() != 0 && m_folder.sequences(m_settings.device).isEmpty()) {
        if (Result<void> forgotten = exec("DELETE FROM sync_head"); forgotten.isFailure())
            own = forgotten.error();
        else if (Result<void> beside = exec("DELETE FROM sync_row"); beside.isFailure())
            own = beside.error();
        else if (Result<void> reset = exec("DELETE FROM sync_device"); reset.isFailure())
            own = reset.error();
        else
            own = quint64(0);
    }
    if (own.isSuccess() && own.value() == 0) {
        Result<void> noted = exec("INSERT OR IGNORE INTO sync_outbox (key) SELECT " LEDGERLY_SYNC_KEY(
            "task") " FROM task WHERE id IS NOT NULL OR label IS NOT NULL");
        if (noted.isFailure())
            own = noted.error();
    }
    if (own.isFailure()) {
        (void)exec("ROLLBACK");
        return own.error();
    }
    if (Result<void> committed = exec("COMMIT"); committed.isFailure())
        return committed;

    if (!m_folder.readSalt(m_settings.device)) {
        if (Result<void> written = m_folder.writeSalt(m_settings.device, SyncCipher::makeSalt()); written.isFailure())
            return written;
    }
    Result<std::shared_ptr<const SyncKey>> key = keyOf(m_settings.device);
    if (key.isFailure())
        return key.error();
    if (!m_folder.readCheck(m_settings.device))
        return m_folder.writeCheck(m_settings.device, SyncCipher::sealCheck(*key.value(), m_settings.device));
    return {};
}

Result<std::shared_ptr<const SyncKey>> SyncEngine::keyOf(const QString& device)
{
    if (const auto known = m_keys.constFind(device); known != m_keys.cend())
        return *known;
    const std::optional<QByteArray> salt = m_folder.readSalt(device);
    if (!salt || salt->size() != SyncCipher::SaltSize)
        return failure(QStringLiteral("its device's salt has not arrived yet"));
    Result<std::shared_ptr<const SyncKey>> key = SyncCipher::deriveKey(m_settings.passphrase, *salt, m_settings.cost);
    if (key.isSuccess())
        m_keys.insert(device, key.value());
    return key;
}

Result<quint64> SyncEngine::appliedOf(const QString& device)
{
    SqlStatement& query = m_statements->applied;
    if (Result<void> done = prepared(query, "SELECT applied FROM sync_device WHERE device = ?1"); done.isFailure())
        return done.error();
    query.bind(1, std::optional(device));
    Result<bool> row = query.step();
    const quint64 applied = row.isSuccess() && row.value() ? quint64(query.int64(0)) : 0;
    query.reset();
    if (row.isFailure())
        return row.error();
    return applied;
}

bool SyncEngine::hasOutbox()
{
    SqlStatement& query = m_statements->pending;
    // A failure counts as something to export: the export then says what failed.
    if (prepared(query, "SELECT EXISTS (SELECT 1 FROM sync_outbox)").isFailure())
        return true;
    const Result<bool> row = query.step();
    const bool pending = !hasRow(row) || query.int64(0) != 0;
    query.reset();
    return pending;
}

Result<void> SyncEngine::setApplied(const QString& device, quint64 sequence, qint64 seen)
{
    SqlStatement& set = m_statements->setApplied;
    if (Result<void> done =
            prepared(set, "INSERT OR REPLACE INTO sync_device (device, applied, seen) VALUES (?1, ?2, ?3)");
        done.isFailure())
        return done;
    set.bind(1, std::optional(device));
    set.bind(2, qint64(sequence));
    set.bind(3, seen);
    Result<bool> stepped = set.step();
    set.reset();
    if (stepped.isFailure())
        return stepped.error();
    return {};
}

Result<SyncEngine::Entry> SyncEngine::entryOf(const QString& key)
{
    const bool labelled = key.startsWith(QLatin1Char('L'));
    SqlStatement& query = labelled ? m_statements->byLabel : m_statements->byId;
    const QByteArray sql =
        QByteArray(RowColumns) + (labelled ? "WHERE day = ?1 AND label = ?2 ORDER BY task.pk LIMIT 1"
                                           : "WHERE id = ?1 AND label IS NULL ORDER BY task.pk LIMIT 1");
    if (Result<void> done = prepared(query, sql.constData()); done.isFailure())
        return done.error();
    if (labelled) {
        const qsizetype colon = key.indexOf(QLatin1Char(':'));
        query.bind(1, key.mid(1, colon - 1).toLongLong());
        query.bind(2, std::optional(key.mid(colon + 1)));
    } else {
        query.bind(1, std::optional(key));
    }
    Entry entry;
    Result<bool> row = query.step();
    if (hasRow(row)) {
        SyncEntryState state;
        entry.row = query.int64(0);
        state.id = query.text(1);
        state.date = query.int64(2);
        state.day = query.int64(3);
        state.label = query.optionalText(4);
        state.text = query.optionalText(5);
        state.binned = query.int64(6) != 0;
        state.origin = query.optionalText(7);
        state.meeting = query.optionalText(8);
        entry.state = std::move(state);
        if (!query.isNull(9)) {
            SyncChange head;
            head.key = key;
            head.change = query.text(9);
            head.modified = query.int64(10);
            head.device = query.text(11);
            head.state = entry.state;
            entry.heads << std::move(head);
            entry.heldByRow = entry.besideRow = true;
        }
    }
    query.reset();
    if (row.isFailure())
        return row.error();
    if (entry.besideRow)
        return entry; // a lone head: none among the heads

    SqlStatement& heads = m_statements->heads;
    if (Result<void> done = prepared(heads, "SELECT change, modified, device, state FROM sync_head WHERE key = ?1");
        done.isFailure())
        return done.error();
    heads.bind(1, std::optional(key));
    for (;;) {
        Result<bool> found = heads.step();
        if (found.isFailure()) {
            heads.reset();
            return found.error();
        }
        if (!found.value())
            break;
        SyncChange head;
        head.key = key;
        head.change = heads.text(0);
        head.modified = heads.int64(1);
        head.device = heads.text(2);
        const QByteArrayView state = heads.utf8(3);
        if (state == QByteArrayView(RowHeld)) {
            entry.heldByRow = true;
            head.state = entry.state;
        } else {
            head.state = SyncRecord::decodeState(state.toByteArray());
        }
        entry.heads << std::move(head);
    }
    heads.reset();
    return entry;
}

Result<void> SyncEngine::storeHead(const SyncChange& head, bool heldByRow)
{
    SqlStatement& add = m_statements->addHead;
    if (Result<void> done = prepared(add, "INSERT OR REPLACE INTO sync_head (key, change, modified, device, state) "
                                          "VALUES (?1, ?2, ?3, ?4, ?5)");
        done.isFailure())
        return done;
    add.bind(1, std::optional(head.key));
    add.bind(2, std::optional(head.change));
    add.bind(3, head.modified);
    add.bind(4, std::optional(head.device));
    add.bindUtf8(5, heldByRow ? QByteArray(RowHeld) : SyncRecord::encodeState(head.state));
    Result<bool> added = add.step();
    add.reset();
    if (added.isFailure())
        return added.error();
    return {};
}

Result<void> SyncEngine::dropHead(const QString& key, const QString& change)
{
    SqlStatement& drop = m_statements->dropHead;
    if (Result<void> done = prepared(drop, "DELETE FROM sync_head WHERE key = ?1 AND change = ?2"); done.isFailure())
        return done;
    drop.bind(1, std::optional(key));
    drop.bind(2, std::optional(change));
    Result<bool> dropped = drop.step();
    drop.reset();
    if (dropped.isFailure())
        return dropped.error();
    return {};
}

Result<void> SyncEngine::storeRowHead(qint64 row, const SyncChange* head)
{
    SqlStatement& statement = head ? m_statements->rowHead : m_statements->dropRowHead;
    const char* sql = head ? "INSERT OR REPLACE INTO sync_row (pk, change, modified, device) VALUES (?1, ?2, ?3, ?4)"
                           : "DELETE FROM sync_row WHERE pk = ?1";
    if (Result<void> done = prepared(statement, sql); done.isFailure())
        return done;
    statement.bind(1, row);
    if (head) {
        statement.bind(2, std::optional(head->change));
        statement.bind(3, head->modified);
        statement.bind(4, std::optional(head->device));
    }
    Result<bool> stored = statement.step();
    statement.reset();
    if (stored.isFailure())
        return stored.error();
    return {};
}

Result<bool> SyncEngine::exportChanges()
{
    Statements& s = *m_statements;
    // Most looks find nothing written since the last: no write lock for them.
    if (!hasOutbox())
        return false;
    if (Result<void> begun = exec("BEGIN IMMEDIATE"); begun.isFailure())
        return begun.error();
    const auto fail = [this](const Error& error) -> Result<bool> {
        (void)exec("ROLLBACK");
        return error;
    };
    if (Result<void> done = prepared(s.outbox, "SELECT key FROM sync_outbox"); done.isFailure())
        return fail(done.error());
    QStringList keys;
    for (;;) {
        Result<bool> row = s.outbox.step();
        if (row.isFailure()) {
            s.outbox.reset();
            return fail(row.error());
        }
        if (!row.value())
            break;
        keys << s.outbox.text(0);
    }
    s.outbox.reset();

    Result<quint64> own = appliedOf(m_settings.device);
    if (own.isFailure())
        return fail(own.error());
    // Past any file of this device already there, should the store have lost its last export.
    const QList<quint64> written = m_folder.sequences(m_settings.device);
    SyncBatch batch;
    batch.device = m_settings.device;
    batch.sequence = std::max(own.value(), written.isEmpty() ? 0 : written.last()) + 1;
    const qint64 now = m_settings.now();
    QList<qint64> rows; // the row of each change
    for (const QString& key : std::as_const(keys)) {
        Result<Entry> found = entryOf(key);
        if (found.isFailure())
            return fail(found.error());
        const Entry& entry = found.value();
        const auto winner = std::max_element(entry.heads.cbegin(), entry.heads.cend(),
                                             [](const SyncChange& a, const SyncChange& b) { return b.winsOver(a); });
        // Nothing new: written back as another device's change left it, or gone before it was ever exported. (A
        // head the row holds cannot tell: the row was written here since, so it is a change.)
        if (!entry.heldByRow && entry.heads.size() <= 1 &&
            (winner == entry.heads.cend() ? !entry.state : winner->state == entry.state))
            continue;
        SyncChange change;
        change.key = key;
        change.change = QStringLiteral("%1:%2:%3").arg(batch.device).arg(batch.sequence).arg(batch.changes.size());
        for (const SyncChange& head : entry.heads)
            change.parents << head.change;
        change.modified = now;
        change.device = batch.device;
        change.state = entry.state;
        batch.changes << std::move(change);
        rows << entry.row;
    }

    if (!batch.changes.isEmpty()) {
        // Each change is its entry's one head now: beside its row, or among the heads once deleted.
        if (Result<void> done = prepared(s.dropHeads, "DELETE FROM sync_head WHERE key = ?1"); done.isFailure())
            return fail(done.error());
        for (qsizetype i = 0; i < batch.changes.size(); ++i) {
            const SyncChange& change = batch.changes.at(i);
            s.dropHeads.bind(1, std::optional(change.key));
            Result<bool> dropped = s.dropHeads.step();
            s.dropHeads.reset();
            if (dropped.isFailure())
                return fail(dropped.error());
            Result<void> stored = change.state ? storeRowHead(rows.at(i), &change) : storeHead(change, false);
            if (stored.isFailure())
                return fail(stored.error());
        }
        for (const Device& device : devices())
            batch.clock.insert(device.id, device.applied);
        Result<std::shared_ptr<const SyncKey>> key = keyOf(m_settings.device);
        if (key.isFailure())
            return fail(key.error());
        const QByteArray file = SyncCipher::seal(*key.value(), {SyncCipher::Format, batch.device, batch.sequence},
                                                 SyncRecord::encode(batch));
        if (Result<void> done = m_folder.writeChange(batch.device, batch.sequence, file); done.isFailure())
            return fail(done.error());
        if (Result<void> set = setApplied(batch.device, batch.sequence, now); set.isFailure())
            return fail(set.error());
    }
    if (Result<void> done = exec("DELETE FROM sync_outbox"); done.isFailure())
        return fail(done.error());
    if (Result<void> committed = exec("COMMIT"); committed.isFailure())
        return fail(committed.error());
    return !batch.changes.isEmpty();
}

QList<SyncEngine::Device> SyncEngine::devices()
{
    QList<Device> found;
    SqlStatement query;
    if (query.prepare(m_db, "SELECT device, applied, seen FROM sync_device WHERE device <> ?1 ORDER BY device")
            .isFailure())
        return found;
    query.bind(1, std::optional(m_settings.device));
    while (hasRow(query.step()))
        found << Device{query.text(0), quint64(query.int64(1)), query.int64(2)};
    return found;
}

Result<SyncBatch> SyncEngine::readBatch(const QString& device, quint64 sequence)
{
    Result<QByteArray> file = m_folder.readChange(device, sequence);
    if (file.isFailure())
        return file.error();
    Result<SyncFileHeader> header = SyncCipher::readHeader(file.value());
    if (header.isFailure())
        return header.error();
    if (header.value().device != device || header.value().sequence != sequence)
        return failure(QStringLiteral("it does not belong where it lies"));
    Result<std::shared_ptr<const SyncKey>> key = keyOf(device);
    if (key.isFailure())
        return key.error();
    Result<QByteArray> contents = SyncCipher::open(*key.value(), file.value());
    if (contents.isFailure() && contents.error().code() == SyncCipher::NotOpened) {
        // Which of the two it is, where the device's check is there to tell.
        if (const std::optional<QByteArray> check = m_folder.readCheck(device)) {
            return failure(SyncCipher::opensCheck(*key.value(), device, *check)
                               ? QStringLiteral("it is damaged")
                               : QStringLiteral("it is sealed with another passphrase than this machine's (use the "
                                                "same one on every machine)"));
        }
    }
    if (contents.isFailure())
        return contents.error();
    Result<SyncBatch> batch = SyncRecord::decode(contents.value());
    if (batch.isSuccess() && (batch.value().device != device || batch.value().sequence != sequence))
        return failure(QStringLiteral("it does not belong where it lies"));
    return batch;
}

SyncEngine::Outcome SyncEngine::importChanges()
{
    Outcome outcome;
    // Local changes first: an entry changed here must reach the merge as a change of its own.
    if (Result<bool> exported = exportChanges(); exported.isFailure())
        outcome.problems << exported.error().message();
    QStringList devices = m_folder.devices();
    devices.removeAll(m_settings.device);
    // A file that waits for another device's files is tried again once those are in.
    for (bool progress = true; progress;) {
        progress = false;
        for (const QString& device : std::as_const(devices)) {
            Result<quint64> applied = appliedOf(device);
            if (applied.isFailure()) {
                outcome.problems << applied.error().message();
                return outcome;
            }
            const quint64 next = applied.value() + 1;
            // The next file by its name: a device's folder only grows, and listing it at every pass would too.
            if (!m_folder.hasChange(device, next))
                continue;
            const QString name = QStringLiteral("Ledgerly/%1/%2").arg(device, SyncFolder::changeName(next));
            Result<SyncBatch> batch = readBatch(device, next);
            if (batch.isFailure()) {
                outcome.problems << QStringLiteral("%1 was skipped: %2").arg(name, batch.error().message());
                continue;
            }
            bool ready = true;
            for (auto it = batch.value().clock.cbegin(); it != batch.value().clock.cend() && ready; ++it) {
                if (it.key() != m_settings.device && it.key() != device) {
                    const Result<quint64> other = appliedOf(it.key());
                    ready = other.isSuccess() && other.value() >= it.value();
                }
            }
            if (!ready)
                continue;
            if (Result<void> done = applyBatch(batch.value(), outcome); done.isFailure()) {
                outcome.problems << QStringLiteral("%1 was skipped: %2").arg(name, done.error().message());
                continue;
            }
            ++outcome.applied;
            progress = true;
        }
    }
    for (const QString& problem : std::as_const(outcome.problems))
        qCWarning(lcSync) << problem;
    // Copies of losing texts made while applying are this device's changes.
    if (Result<bool> exported = exportChanges(); exported.isFailure())
        outcome.problems << exported.error().message();
    return outcome;
}

Result<void> SyncEngine::applyBatch(const SyncBatch& batch, Outcome& outcome)
{
    for (int attempt = 0;; ++attempt) {
        if (Result<void> begun = exec("BEGIN IMMEDIATE"); begun.isFailure())
            return begun;
        // A save since the export: its changes go out first, or the merge would not see them.
        if (!hasOutbox() || attempt > 2)
            break;
        (void)exec("ROLLBACK");
        if (Result<bool> exported = exportChanges(); exported.isFailure())
            return exported.error();
    }
    // A first sync writes every entry, its id in the index and its head: with the default cache, pages spill to
    // the log and are read back many times over. Such a file gets a large cache, given back after it; a day's file
    // keeps the default and the pages it holds, which the next file reads again.
    const bool large = batch.changes.size() > LargeBatch;
    if (large)
        (void)exec("PRAGMA cache_size = -65536");
    const auto cacheBack = qScopeGuard([this, large] {
        if (large) {
            (void)exec("PRAGMA cache_size = -2000"); // SQLite's default
            sqlite3_db_release_memory(m_db);
        }
    });
    Outcome applied;
    const auto fail = [this](const Error& error) -> Result<void> {
        (void)exec("ROLLBACK");
        return error;
    };
    if (Result<void> done = exec("INSERT INTO sync_applying (flag) VALUES (1)"); done.isFailure())
        return fail(done.error());
    QList<qint64> rows;
    for (const SyncChange& change : batch.changes) {
        if (Result<void> done = applyChange(change, applied, rows); done.isFailure())
            return fail(done.error());
    }
    Statements& s = *m_statements;
    if (Result<void> set = setApplied(batch.device, batch.sequence, m_settings.now()); set.isFailure())
        return fail(set.error());
    if (!rows.isEmpty()) {
        if (Result<void> done = prepared(s.queue, SearchIndex::queueStatement()); done.isFailure())
            return fail(done.error());
        s.queue.bindUtf8(1, EntryRows::jsonArray(std::vector<qint64>(rows.cbegin(), rows.cend())));
        Result<bool> queued = s.queue.step();
        s.queue.reset();
        if (queued.isFailure())
            return fail(queued.error());
    }
    if (Result<void> done = exec("DELETE FROM sync_applying"); done.isFailure())
        return fail(done.error());
    if (Result<void> committed = exec("COMMIT"); committed.isFailure())
        return fail(committed.error());
    outcome.days.unite(applied.days);
    return {};
}

Result<void> SyncEngine::applyChange(const SyncChange& change, Outcome& outcome, QList<qint64>& rows)
{
    Statements& s = *m_statements;
    Result<Entry> found = entryOf(change.key);
    if (found.isFailure())
        return found.error();
    const Entry& entry = found.value();
    if (std::any_of(entry.heads.cbegin(), entry.heads.cend(),
                    [&](const SyncChange& head) { return head.change == change.change; }))
        return {}; // applied before
    // Heads this change was made on top of are heads no more.
    QList<SyncChange> heads;
    for (const SyncChange& head : entry.heads) {
        if (!change.parents.contains(head.change))
            heads << head;
        else if (!entry.besideRow) {
            if (Result<void> dropped = dropHead(change.key, head.change); dropped.isFailure())
                return dropped;
        }
    }
    const bool lone = heads.isEmpty() && change.state;
    heads << change;

    const SyncChange& winner = *std::max_element(
        heads.cbegin(), heads.cend(), [](const SyncChange& a, const SyncChange& b) { return b.winsOver(a); });
    Result<qint64> row = writeRow(entry, winner.state, outcome, rows);
    if (row.isFailure())
        return row.error();
    // A lone head with an entry is kept beside its row; heads side by side keep their own states.
    if (lone) {
        if (Result<void> stored = storeRowHead(row.value(), &change); stored.isFailure())
            return stored;
    } else {
        if (entry.besideRow) {
            if (Result<void> dropped = storeRowHead(entry.row, nullptr); dropped.isFailure())
                return dropped;
        }
        if (Result<void> stored = storeHead(change, false); stored.isFailure())
            return stored;
        // The head the row held stays beside this one, with the state the row had.
        if (entry.heldByRow && heads.size() > 1) {
            if (Result<void> stored = storeHead(heads.first(), false); stored.isFailure())
                return stored;
        }
    }
    if (!winner.state)
        return {}; // a deletion newer than every concurrent edit
    // Changed on both sides: the later text stays, every other text becomes an entry right below it. Every device
    // that sees the conflict makes the same copy (its id comes from the losing change), and exports it.
    for (const SyncChange& head : std::as_const(heads)) {
        if (&head == &winner || !head.state || head.state->text.value_or(QString()).isEmpty() ||
            head.state->text == winner.state->text)
            continue;
        SyncEntryState copy = *head.state;
        copy.id = copyId(head.change);
        copy.label.reset();
        copy.date += 1;
        Result<Entry> existing = entryOf(copy.id);
        if (existing.isFailure())
            return existing.error();
        if (!existing.value().heads.isEmpty() || existing.value().state)
            continue; // made already, here or elsewhere (and perhaps deleted since)
        if (Result<qint64> written = writeRow(existing.value(), copy, outcome, rows); written.isFailure())
            return written.error();
        if (Result<void> done = prepared(s.note, "INSERT OR IGNORE INTO sync_outbox (key) VALUES (?1)");
            done.isFailure())
            return done;
        s.note.bind(1, std::optional(copy.id));
        Result<bool> noted = s.note.step();
        s.note.reset();
        if (noted.isFailure())
            return noted.error();
    }
    return {};
}

Result<qint64> SyncEngine::writeRow(const Entry& entry, const std::optional<SyncEntryState>& state, Outcome& outcome,
                                    QList<qint64>& rows)
{
    Statements& s = *m_statements;
    const std::optional<SyncEntryState>& current = entry.state;
    if (current == state)
        return entry.row;
    if (current)
        outcome.days.insert(current->day);
    if (!state) {
        if (Result<void> done = prepared(s.remove, "DELETE FROM task WHERE pk = ?1"); done.isFailure())
            return done.error();
        s.remove.bind(1, entry.row);
        Result<bool> removed = s.remove.step();
        s.remove.reset();
        if (removed.isFailure())
            return removed.error();
        rows << entry.row;
        return qint64(0);
    }
    outcome.days.insert(state->day);
    SqlStatement& statement = current ? s.update : s.insert;
    const char* sql = current ? "UPDATE task SET id = ?1, date = ?2, day = ?3, label = ?4, text = ?5, binned = ?6, "
                                "origin = ?7, meeting = ?9 WHERE pk = ?8"
                              : "INSERT INTO task (id, date, day, label, text, binned, origin, meeting) "
                                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?9)";
    if (Result<void> done = prepared(statement, sql); done.isFailure())
        return done.error();
    statement.bind(1, std::optional(state->id));
    statement.bind(2, state->date);
    statement.bind(3, state->day);
    statement.bind(4, state->label);
    statement.bind(5, state->text);
    statement.bind(6, qint64(state->binned ? 1 : 0));
    statement.bind(7, state->origin);
    statement.bind(9, state->meeting);
    if (current)
        statement.bind(8, entry.row);
    Result<bool> written = statement.step();
    statement.reset();
    if (written.isFailure())
        return written.error();
    const qint64 row = current ? entry.row : sqlite3_last_insert_rowid(m_db);
    rows << row;
    return row;
}

} // namespace ledgerly
