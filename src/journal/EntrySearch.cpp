#include "journal/EntrySearch.h"

#include "journal/SearchIndex.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringView>
#include <algorithm>

namespace ledgerly {

namespace {

bool hasWordCharacter(QStringView token)
{
    return std::any_of(token.cbegin(), token.cend(), [](QChar c) { return c.isLetterOrNumber() || c.isMark(); });
}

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

QString EntrySearch::matchExpression(const QString& input)
{
    QString expression;
    const auto addWord = [&expression](QStringView token) {
        // The tokenizer would drop a token of punctuation only; an empty phrase matches nothing.
        if (!hasWordCharacter(token))
            return;
        if (!expression.isEmpty())
            expression += QLatin1Char(' ');
        expression += QLatin1Char('"');
        for (const QChar c : token) {
            expression += c;
            if (c == QLatin1Char('"'))
                expression += c; // a quote inside an FTS5 string is doubled
        }
        expression += QLatin1Char('"');
    };
    qsizetype start = -1;
    for (qsizetype i = 0; i <= input.size(); ++i) {
        const bool space = i == input.size() || input.at(i).isSpace();
        if (space && start >= 0) {
            addWord(QStringView(input).mid(start, i - start));
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    if (!expression.isEmpty())
        expression += QLatin1Char('*'); // the word being typed
    return expression;
}

QString EntrySearch::statement()
{
    return QStringLiteral(
        "SELECT task.pk, task.day, task.text FROM task_search JOIN task ON task.pk = task_search.rowid "
        "WHERE task_search MATCH :match AND task.binned = 0 "
        "ORDER BY task.day DESC, task.date DESC LIMIT :limit");
}

Result<QList<SearchHit>> EntrySearch::find(const QString& input, int limit)
{
    const QString match = matchExpression(input);
    if (match.isEmpty())
        return QList<SearchHit>();
    {
        // The last save's rows, if the index has not caught up on them yet.
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (SearchIndex::catchUp(db).isFailure()) {
            m_query.reset();
            (void)SearchIndex::rebuild(db); // a failure shows in the search's own
        }
    }
    Result<QList<SearchHit>> hits = run(match, limit);
    if (hits.isSuccess())
        return hits;
    m_query.reset(); // a statement on the index that goes
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (SearchIndex::rebuild(db).isFailure())
        return hits;
    return run(match, limit);
}

Result<QList<SearchHit>> EntrySearch::run(const QString& match, int limit)
{
    if (!m_query) {
        m_query.emplace(QSqlDatabase::database(m_connectionName, false));
        m_query->setForwardOnly(true);
        m_query->prepare(statement());
    }
    QSqlQuery& query = *m_query;
    query.bindValue(QStringLiteral(":match"), match);
    query.bindValue(QStringLiteral(":limit"), limit);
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
            query.value(2).toString(),
        });
    }
    query.finish(); // no read transaction left open between searches
    return hits;
}

} // namespace ledgerly
