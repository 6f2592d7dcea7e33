#pragma once

#include "core/Result.h"

#include <QSqlDatabase>

namespace ledgerly {

// The full-text index of entry texts (SQLite FTS5, table task_search, one row per entry under the entry's
// row number). Words of any script, case and accents folded. The entry context keeps it in step inside
// every save's transaction; the store builds it once for a file that has none, and again when it is found
// missing, out of step or damaged.
class SearchIndex final
{
public:
    // Builds the index when it is missing, broken, or lacks the newest entry (saved without the index).
    static Result<void> ensure(QSqlDatabase& db);
    // Throws the index away and builds it anew from the entries, in one transaction.
    static Result<void> rebuild(QSqlDatabase& db);

    // Statements of the save, each binding :pk (and :text).
    static QString insertStatement();
    static QString updateStatement();
    static QString deleteStatement();
};

} // namespace ledgerly
