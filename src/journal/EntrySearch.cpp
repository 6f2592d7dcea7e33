#include "journal/EntrySearch.h"

#include "journal/DayKey.h"
#include "journal/SearchIndex.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace ledgerly {

namespace {

bool hasWordCharacter(const QString& token)
{
    return std::any_of(token.cbegin(), token.cend(), [](QChar c) { return c.isLetterOrNumber() || c.isMark(); });
}

} // namespace

EntrySearch::EntrySearch(QString connectionName)
    : m_connectionName(std::move(connectionName))
{}

QString EntrySearch::matchExpression(const QString& input)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    QStringList words;
    for (QString token : input.split(space, Qt::SkipEmptyParts)) {
        // The tokenizer would drop a token of punctuation only; an empty phrase matches nothing.
        if (!hasWordCharacter(token))
            continue;
        token.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        words << QLatin1Char('"') + token + QLatin1Char('"');
    }
    if (words.isEmpty())
        return {};
    words.last() += QLatin1Char('*'); // the word being typed
    return words.join(QLatin1Char(' '));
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
            DayKey::fromStored(QDateTime::fromMSecsSinceEpoch(query.value(1).toLongLong(), Qt::UTC)).date(),
            query.value(2).toString(),
        });
    }
    query.finish(); // no read transaction left open between searches
    return hits;
}

} // namespace ledgerly
