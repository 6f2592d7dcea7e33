#include "sync/SyncEngine.h"

#include "journal/EntryRows.h"
#include "journal/SearchIndex.h"
#include "journal/SqlStatement.h"

#include <QLoggingCategory>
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

constexpr const char* Schema[] = {
    "CREATE TABLE IF NOT EXISTS sync_outbox (key TEXT PRIMARY KEY NOT NULL) WITHOUT ROWID",
    // One row while the sync writes the entries: its own writes are no local change.
    "CREATE TABLE IF NOT EXISTS sync_applying (flag INTEGER)",
    "CREATE TABLE IF NOT EXISTS sync_head (key TEXT NOT NULL, change TEXT NOT NULL, modified INTEGER NOT NULL, "
    "device TEXT NOT NULL, state BLOB, PRIMARY KEY (key, change)) WITHOUT ROWID",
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
};

// The state of a lone head that is the entry's row, which holds it: no copy of every entry beside it.
constexpr char RowHeld[] = "=";

constexpr char RowColumns[] = "SELECT pk, id, date, day, label, text, binned, origin, meeting FROM task ";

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
    SqlStatement outbox, pending, note, heads, dropHeads, dropHead, addHead, byId, byLabel, insert, update, remove,
        applied, setApplied, queue;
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
    // A first sync writes every entry, its id in the index and its head: with the default cache, pages spill to
    // the log and are read back many times over. The memory is given back after each file.
    (void)exec("PRAGMA cache_size = -65536");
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
    if (Result<std::shared_ptr<const SyncKey>> key = keyOf(m_settings.device); key.isFailure())
        return key.error();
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

Result<QList<SyncChange>> SyncEngine::headsOf(const QString& key, bool* heldByRow)
{
    SqlStatement& query = m_statements->heads;
    if (Result<void> done = prepared(query, "SELECT change, modified, device, state FROM sync_head WHERE key = ?1");
        done.isFailure())
        return done.error();
    query.bind(1, std::optional(key));
    QList<SyncChange> heads;
    bool byRow = false;
    for (;;) {
        Result<bool> row = query.step();
        if (row.isFailure()) {
            query.reset();
            return row.error();
        }
        if (!row.value())
            break;
        SyncChange head;
        head.key = key;
        head.change = query.text(0);
        head.modified = query.int64(1);
        head.device = query.text(2);
        const QByteArrayView state = query.utf8(3);
        byRow = byRow || state == QByteArrayView(RowHeld);
        if (state != QByteArrayView(RowHeld))
            head.state = SyncRecord::decodeState(state.toByteArray());
        heads << std::move(head);
    }
    query.reset();
    if (heldByRow)
        *heldByRow = byRow;
    if (byRow) {
        // The one head, whose state is the entry's row as the sync left it.
        Result<std::pair<qint64, std::optional<SyncEntryState>>> row = rowOf(key);
        if (row.isFailure())
            return row.error();
        heads.first().state = row.value().second;
    }
    return heads;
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

Result<std::pair<qint64, std::optional<SyncEntryState>>> SyncEngine::rowOf(const QString& key)
{
    const bool labelled = key.startsWith(QLatin1Char('L'));
    SqlStatement& query = labelled ? m_statements->byLabel : m_statements->byId;
    const QByteArray sql = QByteArray(RowColumns) + (labelled ? "WHERE day = ?1 AND label = ?2 ORDER BY pk LIMIT 1"
                                                              : "WHERE id = ?1 AND label IS NULL ORDER BY pk LIMIT 1");
    if (Result<void> done = prepared(query, sql.constData()); done.isFailure())
        return done.error();
    if (labelled) {
        const qsizetype colon = key.indexOf(QLatin1Char(':'));
        query.bind(1, key.mid(1, colon - 1).toLongLong());
        query.bind(2, std::optional(key.mid(colon + 1)));
    } else {
        query.bind(1, std::optional(key));
    }
    Result<bool> row = query.step();
    std::pair<qint64, std::optional<SyncEntryState>> found{0, std::nullopt};
    if (row.isSuccess() && row.value()) {
        SyncEntryState state;
        found.first = query.int64(0);
        state.id = query.text(1);
        state.date = query.int64(2);
        state.day = query.int64(3);
        state.label = query.optionalText(4);
        state.text = query.optionalText(5);
        state.binned = query.int64(6) != 0;
        state.origin = query.optionalText(7);
        state.meeting = query.optionalText(8);
        found.second = std::move(state);
    }
    query.reset();
    if (row.isFailure())
        return row.error();
    return found;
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
    for (const QString& key : std::as_const(keys)) {
        bool heldByRow = false;
        Result<QList<SyncChange>> heads = headsOf(key, &heldByRow);
        Result<std::pair<qint64, std::optional<SyncEntryState>>> row = rowOf(key);
        if (heads.isFailure() || row.isFailure())
            return fail(heads.isFailure() ? heads.error() : row.error());
        const std::optional<SyncEntryState>& state = row.value().second;
        const auto winner = std::max_element(heads.value().cbegin(), heads.value().cend(),
                                             [](const SyncChange& a, const SyncChange& b) { return b.winsOver(a); });
        // Nothing new: written back as another device's change left it, or gone before it was ever exported. (A
        // head the row holds cannot tell: the row was written here since, so it is a change.)
        if (!heldByRow && heads.value().size() <= 1 &&
            (winner == heads.value().cend() ? !state : winner->state == state))
            continue;
        SyncChange change;
        change.key = key;
        change.change = QStringLiteral("%1:%2:%3").arg(batch.device).arg(batch.sequence).arg(batch.changes.size());
        for (const SyncChange& head : heads.value())
            change.parents << head.change;
        change.modified = now;
        change.device = batch.device;
        change.state = state;
        batch.changes << std::move(change);
    }

    if (!batch.changes.isEmpty()) {
        if (Result<void> done = prepared(s.dropHeads, "DELETE FROM sync_head WHERE key = ?1"); done.isFailure())
            return fail(done.error());
        for (const SyncChange& change : std::as_const(batch.changes)) {
            s.dropHeads.bind(1, std::optional(change.key));
            Result<bool> dropped = s.dropHeads.step();
            s.dropHeads.reset();
            if (dropped.isFailure())
                return fail(dropped.error());
            if (Result<void> stored = storeHead(change, change.state.has_value()); stored.isFailure())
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
    sqlite3_db_release_memory(m_db);
    outcome.days.unite(applied.days);
    return {};
}

Result<void> SyncEngine::applyChange(const SyncChange& change, Outcome& outcome, QList<qint64>& rows)
{
    Statements& s = *m_statements;
    bool heldByRow = false;
    Result<QList<SyncChange>> known = headsOf(change.key, &heldByRow);
    if (known.isFailure())
        return known.error();
    QList<SyncChange> heads = known.value();
    if (std::any_of(heads.cbegin(), heads.cend(), [&](const SyncChange& head) { return head.change == change.change; }))
        return {}; // applied before
    if (Result<void> done = prepared(s.dropHead, "DELETE FROM sync_head WHERE key = ?1 AND change = ?2");
        done.isFailure())
        return done;
    // Heads this change was made on top of are heads no more.
    for (auto head = heads.begin(); head != heads.end();) {
        if (!change.parents.contains(head->change)) {
            ++head;
            continue;
        }
        s.dropHead.bind(1, std::optional(change.key));
        s.dropHead.bind(2, std::optional(head->change));
        Result<bool> dropped = s.dropHead.step();
        s.dropHead.reset();
        if (dropped.isFailure())
            return dropped.error();
        head = heads.erase(head);
    }
    // A lone head with an entry is held by its row; heads side by side keep their own states.
    if (Result<void> stored = storeHead(change, heads.isEmpty() && change.state); stored.isFailure())
        return stored;
    if (heldByRow && !heads.isEmpty()) {
        if (Result<void> stored = storeHead(heads.first(), false); stored.isFailure())
            return stored;
    }
    heads << change;

    const SyncChange& winner = *std::max_element(
        heads.cbegin(), heads.cend(), [](const SyncChange& a, const SyncChange& b) { return b.winsOver(a); });
    if (Result<void> written = writeRow(change.key, winner.state, outcome, rows); written.isFailure())
        return written;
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
        Result<QList<SyncChange>> copyHeads = headsOf(copy.id);
        Result<std::pair<qint64, std::optional<SyncEntryState>>> copyRow = rowOf(copy.id);
        if (copyHeads.isFailure() || copyRow.isFailure())
            return copyHeads.isFailure() ? copyHeads.error() : copyRow.error();
        if (!copyHeads.value().isEmpty() || copyRow.value().second)
            continue; // made already, here or elsewhere (and perhaps deleted since)
        if (Result<void> written = writeRow(copy.id, copy, outcome, rows); written.isFailure())
            return written;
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

Result<void> SyncEngine::writeRow(const QString& key, const std::optional<SyncEntryState>& state, Outcome& outcome,
                                  QList<qint64>& rows)
{
    Statements& s = *m_statements;
    Result<std::pair<qint64, std::optional<SyncEntryState>>> found = rowOf(key);
    if (found.isFailure())
        return found.error();
    const auto& [row, current] = found.value();
    if (current == state)
        return {};
    if (current)
        outcome.days.insert(current->day);
    if (!state) {
        if (Result<void> done = prepared(s.remove, "DELETE FROM task WHERE pk = ?1"); done.isFailure())
            return done;
        s.remove.bind(1, row);
        Result<bool> removed = s.remove.step();
        s.remove.reset();
        rows << row;
        return removed.isFailure() ? Result<void>(removed.error()) : Result<void>();
    }
    outcome.days.insert(state->day);
    SqlStatement& statement = current ? s.update : s.insert;
    const char* sql = current ? "UPDATE task SET id = ?1, date = ?2, day = ?3, label = ?4, text = ?5, binned = ?6, "
                                "origin = ?7, meeting = ?9 WHERE pk = ?8"
                              : "INSERT INTO task (id, date, day, label, text, binned, origin, meeting) "
                                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?9)";
    if (Result<void> done = prepared(statement, sql); done.isFailure())
        return done;
    statement.bind(1, std::optional(state->id));
    statement.bind(2, state->date);
    statement.bind(3, state->day);
    statement.bind(4, state->label);
    statement.bind(5, state->text);
    statement.bind(6, qint64(state->binned ? 1 : 0));
    statement.bind(7, state->origin);
    statement.bind(9, state->meeting);
    if (current)
        statement.bind(8, row);
    Result<bool> written = statement.step();
    statement.reset();
    if (written.isFailure())
        return written.error();
    rows << (current ? row : sqlite3_last_insert_rowid(m_db));
    return {};
}

} // namespace ledgerly
