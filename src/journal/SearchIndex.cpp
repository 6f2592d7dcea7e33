#include "journal/SearchIndex.h"

#include "journal/SearchQuery.h"

#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <algorithm>
#include <sqlite3.h>

Q_LOGGING_CATEGORY(lcSearch, "ledgerly.search")

namespace ledgerly {

namespace {

Error indexError(const QString& what, const QSqlError& error)
{
    const QString detail = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    return Error(QStringLiteral("Ledgerly.Search"), error.nativeErrorCode().toInt(),
                 what + QStringLiteral(": ") + detail);
}

// Runs the statements in the transaction the caller began and commits it; at the first failure, rolls it back.
Result<void> runAndCommit(QSqlDatabase& db, QSqlQuery& query, const QStringList& statements, const QString& what)
{
    for (const QString& statement : statements) {
        if (!query.exec(statement)) {
            const QSqlError error = query.lastError();
            query.finish();
            db.rollback();
            return indexError(what, error);
        }
    }
    if (!db.commit())
        return indexError(what, db.lastError());
    return {};
}

// The two FTS5 tables, each with the five tables FTS5 keeps beside the one named.
const char* const IndexTables[] = {"task_search", "task_trigram"};
const char* const ShadowTables[] = {"data", "idx", "content", "docsize", "config"};
constexpr qsizetype TablesOfOneIndex = 6;

// The index (of IndexTables) that name is one of the tables of, or null.
const char* indexOf(QByteArrayView name)
{
    for (const char* index : IndexTables) {
        const QByteArrayView indexName(index);
        if (name == indexName)
            return index;
        if (name.size() <= indexName.size() + 1 || !name.startsWith(indexName) || name.at(indexName.size()) != '_')
            continue;
        for (const char* shadow : ShadowTables) {
            if (name.sliced(indexName.size() + 1) == QByteArrayView(shadow))
                return index;
        }
    }
    return nullptr;
}

qsizetype tablesOf(const QStringList& tables, const char* index)
{
    return std::count_if(tables.cbegin(), tables.cend(),
                         [index](const QString& table) { return indexOf(table.toUtf8()) == index; });
}

void foldFunction(sqlite3_context* context, int, sqlite3_value** values)
{
    if (sqlite3_value_type(values[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
    const QByteArray folded = SearchQuery::fold(QString::fromUtf8(text, sqlite3_value_bytes(values[0]))).toUtf8();
    sqlite3_result_text(context, folded.constData(), int(folded.size()), SQLITE_TRANSIENT);
}

} // namespace

Result<void> SearchIndex::registerFunctions(sqlite3* handle)
{
    if (sqlite3_create_function_v2(handle, "ledgerly_fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                   nullptr, foldFunction, nullptr, nullptr, nullptr) != SQLITE_OK) {
        return Error(QStringLiteral("Ledgerly.Search"), sqlite3_errcode(handle),
                     QStringLiteral("Cannot prepare the search index: ") + QString::fromUtf8(sqlite3_errmsg(handle)));
    }
    return {};
}

bool SearchIndex::isDamaged(QSqlDatabase& db, int sqliteCode)
{
    if ((sqliteCode & 0xff) == SQLITE_CORRUPT)
        return true;
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT name FROM sqlite_master")))
        return false; // the file cannot be read: building the index would fail too
    QStringList tables;
    while (query.next()) {
        if (const QByteArray name = query.value(0).toString().toUtf8(); isIndexTable(name))
            tables << QString::fromUtf8(name);
    }
    return !isComplete(tables);
}

const char* SearchIndex::queueStatement()
{
    return "INSERT OR IGNORE INTO task_search_pending (pk) SELECT value FROM json_each(:pks)";
}

Result<void> SearchIndex::catchUp(QSqlDatabase& db)
{
    // Entries saved by a Ledgerly that kept no index show as a newest entry the index lacks. Both ends are one
    // step down a b-tree, unlike counting, which would read a million rows. The index's newest row is read from
    // its table of row sizes (one row per indexed entry, keyed by its row), not through FTS5, which parses its
    // configuration the first time a connection touches it. A damaged index is found by the search that reads it.
    const QString endsSql =
        QStringLiteral("SELECT (SELECT max(pk) FROM task), (SELECT max(id) FROM task_search_docsize), "
                       "EXISTS (SELECT 1 FROM task_search_pending), (SELECT max(id) FROM task_trigram_docsize)");
    QSqlQuery query(db);
    if (!query.exec(endsSql) || !query.next())
        return indexError(QStringLiteral("Cannot read the search index's queue"), query.lastError());
    if (query.value(2).toBool()) {
        query.finish();
        if (!db.transaction())
            return indexError(QStringLiteral("Cannot update the search index"), db.lastError());
        const Result<void> updated = runAndCommit(
            db, query,
            {QStringLiteral("DELETE FROM task_search WHERE rowid IN (SELECT pk FROM task_search_pending)"),
             QStringLiteral("INSERT INTO task_search (rowid, text) SELECT task.pk, task.text FROM task_search_pending "
                            "JOIN task ON task.pk = task_search_pending.pk"),
             QStringLiteral("DELETE FROM task_trigram WHERE rowid IN (SELECT pk FROM task_search_pending)"),
             QStringLiteral("INSERT INTO task_trigram (rowid, text) SELECT task.pk, ledgerly_fold(task.text) "
                            "FROM task_search_pending JOIN task ON task.pk = task_search_pending.pk"),
             QStringLiteral("DELETE FROM task_search_pending")},
            QStringLiteral("Cannot update the search index"));
        if (updated.isFailure())
            return updated;
        if (!query.exec(endsSql) || !query.next())
            return indexError(QStringLiteral("Cannot read the search index"), query.lastError());
    }
    const auto holdsNewest = [&query](int column) {
        return query.value(0).isNull() == query.value(column).isNull() &&
               query.value(0).toLongLong() == query.value(column).toLongLong();
    };
    if (!holdsNewest(1) || !holdsNewest(3)) {
        qCInfo(lcSearch) << "the search index is out of step, building it again";
        query.finish();
        return rebuild(db);
    }
    return {};
}

bool SearchIndex::isIndexTable(QByteArrayView name)
{
    return name == QByteArrayView("task_search_pending") || indexOf(name) != nullptr;
}

bool SearchIndex::isComplete(const QStringList& tables)
{
    return tables.contains(QStringLiteral("task_search_pending")) &&
           tablesOf(tables, IndexTables[0]) == TablesOfOneIndex && tablesOf(tables, IndexTables[1]) == TablesOfOneIndex;
}

const char* SearchIndex::pendingStatement()
{
    return "SELECT EXISTS (SELECT 1 FROM task_search_pending)";
}

Result<void> SearchIndex::ensure(QSqlDatabase& db, const QStringList& tables, std::optional<bool> pending)
{
    if (!tables.contains(QStringLiteral("task_search")))
        return rebuild(db);
    if (tablesOf(tables, IndexTables[0]) != TablesOfOneIndex || tablesOf(tables, IndexTables[1]) != TablesOfOneIndex) {
        // A store from before the substring index comes this way too, and gets it.
        qCInfo(lcSearch) << "the search index is missing some of its tables, building it again";
        return rebuild(db);
    }
    if (!tables.contains(QStringLiteral("task_search_pending"))) {
        // A store from before the queue: its index was written by the saves themselves, but is checked once.
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("CREATE TABLE task_search_pending (pk INTEGER PRIMARY KEY)")))
            return indexError(QStringLiteral("Cannot make the search index's queue"), query.lastError());
        pending = true;
    }
    if (!pending) {
        qCWarning(lcSearch) << "the search index's queue cannot be read, building it again";
        return rebuild(db);
    }
    // Rows of the last saves, if the process ended before the index caught up on them, are indexed at once.
    if (*pending) {
        if (const Result<void> caughtUp = catchUp(db); caughtUp.isFailure()) {
            qCWarning(lcSearch) << "the search index cannot catch up, building it again:" << caughtUp.error().message();
            return rebuild(db);
        }
    }
    return {};
}

Result<void> SearchIndex::rebuild(QSqlDatabase& db)
{
    if (!db.transaction())
        return indexError(QStringLiteral("Cannot build the search index"), db.lastError());
    QSqlQuery query(db);
    QStringList statements;
    for (const char* index : IndexTables) {
        const QString table = QLatin1String(index);
        if (query.exec(QStringLiteral("DROP TABLE IF EXISTS ") + table))
            continue;
        // FTS5 cannot even open an index whose own tables are broken, and so cannot drop it: its entry in
        // the schema goes by hand, and its tables are dropped as the plain tables they are.
        qCWarning(lcSearch) << "the search index cannot be dropped, removing its tables:" << query.lastError().text();
        query.finish();
        statements << QStringLiteral("PRAGMA writable_schema = ON")
                   << QStringLiteral("DELETE FROM sqlite_master WHERE type = 'table' AND name = '%1'").arg(table)
                   << QStringLiteral("PRAGMA writable_schema = RESET");
        for (const char* shadow : ShadowTables)
            statements << QStringLiteral("DROP TABLE IF EXISTS %1_%2").arg(table, QLatin1String(shadow));
    }
    statements << QStringLiteral("CREATE VIRTUAL TABLE task_search USING fts5(text, "
                                 "tokenize = 'unicode61 remove_diacritics 2')")
               << QStringLiteral("INSERT INTO task_search (rowid, text) SELECT pk, text FROM task")
               << QStringLiteral("CREATE VIRTUAL TABLE task_trigram USING fts5(text, tokenize = 'trigram')")
               << QStringLiteral("INSERT INTO task_trigram (rowid, text) SELECT pk, ledgerly_fold(text) FROM task")
               << QStringLiteral("CREATE TABLE IF NOT EXISTS task_search_pending (pk INTEGER PRIMARY KEY)")
               << QStringLiteral("DELETE FROM task_search_pending");
    return runAndCommit(db, query, statements, QStringLiteral("Cannot build the search index"));
}

} // namespace ledgerly
