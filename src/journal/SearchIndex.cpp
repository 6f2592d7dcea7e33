#include "journal/SearchIndex.h"

#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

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

} // namespace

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
                       "EXISTS (SELECT 1 FROM task_search_pending)");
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
             QStringLiteral("DELETE FROM task_search_pending")},
            QStringLiteral("Cannot update the search index"));
        if (updated.isFailure())
            return updated;
        if (!query.exec(endsSql) || !query.next())
            return indexError(QStringLiteral("Cannot read the search index"), query.lastError());
    }
    if (query.value(0).isNull() != query.value(1).isNull() ||
        query.value(0).toLongLong() != query.value(1).toLongLong()) {
        qCInfo(lcSearch) << "the search index is out of step, building it again";
        query.finish();
        return rebuild(db);
    }
    return {};
}

bool SearchIndex::isIndexTable(QByteArrayView name)
{
    for (const char* table : {"task_search", "task_search_data", "task_search_idx", "task_search_content",
                              "task_search_docsize", "task_search_config", "task_search_pending"}) {
        if (name == QByteArrayView(table))
            return true;
    }
    return false;
}

bool SearchIndex::isComplete(const QStringList& tables)
{
    // FTS5 keeps the index in five tables of its own beside the one named; the queue is separate.
    return tables.contains(QStringLiteral("task_search_pending")) && tables.size() == 7;
}

const char* SearchIndex::pendingStatement()
{
    return "SELECT EXISTS (SELECT 1 FROM task_search_pending)";
}

Result<void> SearchIndex::ensure(QSqlDatabase& db, const QStringList& tables, std::optional<bool> pending)
{
    if (!tables.contains(QStringLiteral("task_search")))
        return rebuild(db);
    if (tables.size() - int(tables.contains(QStringLiteral("task_search_pending"))) != 6) {
        qCWarning(lcSearch) << "the search index is missing some of its tables, building it again";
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
    if (!query.exec(QStringLiteral("DROP TABLE IF EXISTS task_search"))) {
        // FTS5 cannot even open an index whose own tables are broken, and so cannot drop it: its entry in
        // the schema goes by hand, and its tables are dropped as the plain tables they are.
        qCWarning(lcSearch) << "the search index cannot be dropped, removing its tables:" << query.lastError().text();
        query.finish();
        statements << QStringLiteral("PRAGMA writable_schema = ON")
                   << QStringLiteral("DELETE FROM sqlite_master WHERE type = 'table' AND name = 'task_search'")
                   << QStringLiteral("PRAGMA writable_schema = RESET");
        for (const char* table : {"data", "idx", "content", "docsize", "config"})
            statements << QStringLiteral("DROP TABLE IF EXISTS task_search_") + QLatin1String(table);
    }
    statements << QStringLiteral("CREATE VIRTUAL TABLE task_search USING fts5(text, "
                                 "tokenize = 'unicode61 remove_diacritics 2')")
               << QStringLiteral("INSERT INTO task_search (rowid, text) SELECT pk, text FROM task")
               << QStringLiteral("CREATE TABLE IF NOT EXISTS task_search_pending (pk INTEGER PRIMARY KEY)")
               << QStringLiteral("DELETE FROM task_search_pending");
    return runAndCommit(db, query, statements, QStringLiteral("Cannot build the search index"));
}

} // namespace ledgerly
