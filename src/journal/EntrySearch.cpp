#include "journal/EntrySearch.h"

#include "journal/EntryContext.h"
#include "journal/SearchIndex.h"
#include "journal/SearchQuery.h"
#include "journal/Task.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>

namespace ledgerly {

namespace {

// The date of a stored day (00:00 UTC of the date, in milliseconds) by arithmetic: a hundred results
// converted through QDateTime would cost as much as the search itself.
QDate dayOfStored(qint64 msecs)
{
    constexpr qint64 MsecsPerDay = 24 * 3600 * 1000;
    constexpr qint64 JulianDayOfEpoch = 2440588;
    const qint64 days = msecs >= 0 ? msecs / MsecsPerDay : -((-msecs + MsecsPerDay - 1) / MsecsPerDay);
    return QDate::fromJulianDay(JulianDayOfEpoch + days);
}

} // namespace

EntrySearch::EntrySearch(QString connectionName)
    : m_connectionName(std::move(connectionName))
{}

Result<QList<SearchHit>> EntrySearch::find(const QString& input, int limit, const EntryContext* context)
{
    const SearchQuery query(input);
    if (query.isEmpty())
        return QList<SearchHit>();
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    // The last save's rows, if the index has not caught up on them yet.
    if (const Result<void> caughtUp = SearchIndex::catchUp(db);
        caughtUp.isFailure() && SearchIndex::isDamaged(db, caughtUp.error().code())) {
        m_query.reset();
        (void)SearchIndex::rebuild(db); // a failure shows in the search's own
    }
    const EntryContext::Unsaved unsaved = context ? context->unsaved() : EntryContext::Unsaved();
    // Saved rows that memory has changed are left out of the file's answer: enough more are asked for.
    Result<QList<SearchHit>> hits = run(query.statement(), query.bindings(), limit + int(unsaved.staleRows.size()));
    if (hits.isFailure()) {
        if (!SearchIndex::isDamaged(db, hits.error().code()))
            return hits;
        m_query.reset(); // a statement on the index that goes
        if (SearchIndex::rebuild(db).isFailure())
            return hits;
        hits = run(query.statement(), query.bindings(), limit + int(unsaved.staleRows.size()));
        if (hits.isFailure())
            return hits;
    }
    if (!context)
        return hits;

    QList<SearchHit> found;
    found.reserve(hits.value().size());
    for (const SearchHit& hit : hits.value()) {
        if (!unsaved.staleRows.contains(hit.rowId))
            found << hit;
    }
    for (const Task* task : unsaved.records) {
        if (!task->binned() && task->day().isValid() && query.matches(task->text().value_or(QString())))
            found << SearchHit{0, task->day().date(), task->date().toMSecsSinceEpoch(),
                               task->text().value_or(QString())};
    }
    std::stable_sort(found.begin(), found.end(), [](const SearchHit& a, const SearchHit& b) {
        return a.day != b.day ? a.day > b.day : a.date > b.date;
    });
    if (found.size() > limit)
        found.resize(limit);
    return found;
}

Result<QList<SearchHit>> EntrySearch::run(const QString& statement, const QStringList& bindings, int limit)
{
    if (!m_query || m_statement != statement) {
        m_query.emplace(QSqlDatabase::database(m_connectionName, false));
        m_query->setForwardOnly(true);
        m_query->prepare(statement);
        m_statement = statement;
    }
    QSqlQuery& query = *m_query;
    for (qsizetype i = 0; i < bindings.size(); ++i)
        query.bindValue(int(i), bindings.at(i));
    query.bindValue(int(bindings.size()), limit);
    if (!query.exec()) {
        const QSqlError error = query.lastError();
        m_query.reset(); // prepared again next time, against the index as it is then
        return Error(QStringLiteral("Ledgerly.Search"), error.nativeErrorCode().toInt(),
                     QStringLiteral("Cannot search the entries: ") +
                         (error.databaseText().isEmpty() ? error.text() : error.databaseText()));
    }
    QList<SearchHit> hits;
    while (query.next()) {
        hits.append(SearchHit{
            query.value(0).toLongLong(),
            dayOfStored(query.value(1).toLongLong()),
            query.value(2).toLongLong(),
            query.value(3).toString(),
        });
    }
    query.finish(); // no read transaction left open between searches
    return hits;
}

} // namespace ledgerly
