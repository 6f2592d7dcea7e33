#pragma once

#include "core/Result.h"

#include <QByteArrayView>
#include <QSqlDatabase>
#include <QStringList>
#include <optional>

struct sqlite3;

namespace ledgerly {

// The full-text indexes of entry texts (SQLite FTS5, one row per entry under the entry's row number): words of
// any script, case and accents folded (task_search), and every run of three characters, of the text folded by
// SearchQuery::fold (task_trigram), for terms found inside words. The second one holds the folded text, which
// a statement writing it makes with the function ledgerly_fold (registerFunctions).
//
// A save does not touch the index itself, which costs several times the save: it only notes the rows it wrote
// in task_search_pending, in its own transaction, and the index catches up on them right after the save, before
// any search, and when the store is opened (after a crash, say). So the index and the queue together always
// match the entries. The store builds the index once for a file that has none, and again when it is found
// missing, out of step or damaged.
class SearchIndex final
{
public:
    // Gives the connection ledgerly_fold, which the index's updates use.
    static Result<void> registerFunctions(sqlite3* handle);

    // Whether name (from sqlite_master) is one of the index's tables, the queue included.
    static bool isIndexTable(QByteArrayView name);
    // Whether tables (from sqlite_master) hold the whole index and its queue.
    static bool isComplete(const QStringList& tables);
    // Whether a statement on the index failed with sqliteCode (extended or not) because the index is damaged:
    // SQLite found it corrupt, or some of its tables are gone. Any other failure leaves the index alone.
    static bool isDamaged(QSqlDatabase& db, int sqliteCode);
    // One row, whether rows wait in the queue (a step into a small b-tree); more columns may follow it.
    static const char* pendingStatement();

    // Opening the store: builds the index when tables (the index's, as found in sqlite_master) lack some of it,
    // and catches up on rows left pending (pending, read with the store's schema; null when that read failed).
    // Whether the index holds the newest entry is left to the next catch-up, off the open's time.
    static Result<void> ensure(QSqlDatabase& db, const QStringList& tables, std::optional<bool> pending);
    // Throws the index away and builds it anew from the entries, in one transaction.
    static Result<void> rebuild(QSqlDatabase& db);
    // Indexes the rows saved since the last catch-up, in one transaction, and builds the index anew when it lacks
    // the newest entry, or holds one the store has not (saved by a Ledgerly without the index).
    static Result<void> catchUp(QSqlDatabase& db);

    // The save's statement noting the rows it wrote or deleted (binds :pks, a JSON array of them): one statement
    // for them all costs a tenth of one a row.
    static const char* queueStatement();
};

} // namespace ledgerly
