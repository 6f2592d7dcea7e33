#pragma once

#include "core/Result.h"

#include <QSqlDatabase>
#include <QStringList>
#include <optional>

namespace ledgerly {

// The full-text index of entry texts (SQLite FTS5, table task_search, one row per entry under the entry's
// row number). Words of any script, case and accents folded.
//
// A save does not touch the index itself, which costs several times the save: it only notes the rows it wrote
// in task_search_pending, in its own transaction, and the index catches up on them right after the save, before
// any search, and when the store is opened (after a crash, say). So the index and the queue together always
// match the entries. The store builds the index once for a file that has none, and again when it is found
// missing, out of step or damaged.
class SearchIndex final
{
public:
    // What opening the store read of the index, in the store's own read of its schema: the index's tables
    // present, and (when all are) its ends, each one step down a b-tree.
    struct Ends
    {
        std::optional<qint64> newestEntry;
        std::optional<qint64> newestIndexed;
        bool pending = false;
    };
    // Whether name (from sqlite_master) is one of the index's tables, the queue included.
    static bool isIndexTable(QByteArrayView name);
    // One row of newest entry, newest indexed row, and whether rows wait in the queue.
    static const char* endsStatement();
    // Whether tables (from sqlite_master) hold the whole index, so that its ends can be read.
    static bool isComplete(const QStringList& tables);

    // Catches up on rows left pending, then builds the index when it is missing, broken, or lacks the newest
    // entry (saved by a Ledgerly without the index). ends is null when they could not be read.
    static Result<void> ensure(QSqlDatabase& db, const QStringList& tables, const std::optional<Ends>& ends);
    // Throws the index away and builds it anew from the entries, in one transaction.
    static Result<void> rebuild(QSqlDatabase& db);
    // Indexes the rows saved since the last catch-up, in one transaction; nothing when there are none.
    static Result<void> catchUp(QSqlDatabase& db);

    // The save's statement noting one written or deleted row (binds :pk).
    static const char* queueStatement();
};

} // namespace ledgerly
