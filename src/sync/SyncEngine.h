#pragma once

#include "core/Result.h"
#include "sync/SyncCipher.h"
#include "sync/SyncFolder.h"
#include "sync/SyncRecord.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>

struct sqlite3;

namespace ledgerly {

class SqlStatement;

// One device's side of the sync: writes the store's own changes into its folder of the shared folder, and merges
// the other devices' change files into the store. It works on a connection of its own to the store file, so it
// may run on any one thread; each file is applied in one transaction, all of it or nothing.
//
// What the store remembers (tables beside the entries): which keys changed since the last export (filled by
// triggers on every write of the entries but the sync's own), the heads of each entry (its latest changes that
// no other change was made on top of: more than one while two devices changed it without seeing each other's
// change), and how far each device's files were applied.
class SyncEngine final
{
public:
    struct Settings
    {
        QString storePath;
        QString folder;
        QString device;
        QByteArray passphrase;
        SyncCipher::Cost cost = SyncCipher::Cost::Interactive;
        // Milliseconds since the epoch, for the moment of each change.
        std::function<qint64()> now;
    };
    // What an import did: the days whose entries changed (as stored day keys), one line for each file that could
    // not be applied (retried at the next import), and how many files were applied.
    struct Outcome
    {
        QSet<qint64> days;
        QStringList problems;
        int applied = 0;
    };
    struct Device
    {
        QString id;
        quint64 applied = 0;
        qint64 seen = 0; // when one of its files was last applied, 0 for never
    };

    explicit SyncEngine(Settings settings);
    ~SyncEngine();
    SyncEngine(const SyncEngine&) = delete;
    SyncEngine& operator=(const SyncEngine&) = delete;

    // Opens the store, readies its sync tables (on first use every entry waits for the first export) and the
    // device's salt.
    Result<void> open();
    // Writes what changed since the last export as the next change file; false when nothing had.
    Result<bool> exportChanges();
    // Applies every other device's files that can be applied now, in order per device, each once.
    Outcome importChanges();
    // The other devices whose files were seen.
    QList<Device> devices();

private:
    Result<void> exec(const char* sql);
    Result<void> prepared(SqlStatement& statement, const char* sql);
    Result<quint64> appliedOf(const QString& device);
    // Whether anything was written since the last export.
    bool hasOutbox();
    // Notes that device's files were applied up to sequence, at seen.
    Result<void> setApplied(const QString& device, quint64 sequence, qint64 seen);
    // The key of a device: derived once from the passphrase and its salt.
    Result<std::shared_ptr<const SyncKey>> keyOf(const QString& device);
    Result<SyncBatch> readBatch(const QString& device, quint64 sequence);
    Result<void> applyBatch(const SyncBatch& batch, Outcome& outcome);
    // An entry as the store holds it: its row (0 for none) and the row's state, and its heads. A lone head whose
    // state is the row is kept beside the row (sync_row, by row number) or, once the row was deleted or given
    // another key here, as a mark among the heads.
    struct Entry
    {
        qint64 row = 0;
        std::optional<SyncEntryState> state;
        QList<SyncChange> heads;
        bool heldByRow = false; // the lone head's state is the row
        bool besideRow = false; // and it is kept in sync_row
    };
    Result<Entry> entryOf(const QString& key);
    Result<void> applyChange(const SyncChange& change, Outcome& outcome, QList<qint64>& rows);
    // Keeps a head among the heads (sync_head): with its state, or as the mark that the row holds it.
    Result<void> storeHead(const SyncChange& head, bool heldByRow);
    Result<void> dropHead(const QString& key, const QString& change);
    // Keeps the lone head of an entry beside its row, or drops what was kept there (head null).
    Result<void> storeRowHead(qint64 row, const SyncChange* head);
    // Writes state into the entry's row (deletes it for none); the row's number after, 0 for none.
    Result<qint64> writeRow(const Entry& entry, const std::optional<SyncEntryState>& state, Outcome& outcome,
                            QList<qint64>& rows);

    Settings m_settings;
    SyncFolder m_folder;
    sqlite3* m_db = nullptr;
    QHash<QString, std::shared_ptr<const SyncKey>> m_keys;
    struct Statements;
    std::unique_ptr<Statements> m_statements;
};

} // namespace ledgerly
