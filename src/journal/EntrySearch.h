#pragma once

#include "core/Result.h"

#include <QDate>
#include <QList>
#include <QSqlQuery>
#include <QString>
#include <optional>

namespace ledgerly {

// One entry a search found.
struct SearchHit
{
    qint64 rowId = 0;
    QDate day;
    QString text;
};

// Finds saved, unbinned entries of every day by the words of their text, newest day first. The words the
// user types are only ever words: each is quoted as an FTS5 string, the last one matches as a prefix, and
// the expression is bound as a value, so no input can change what the query means. The statement is prepared
// once and kept: keep the search no longer than the store's connection.
class EntrySearch final
{
public:
    explicit EntrySearch(QString connectionName);

    // The FTS5 expression for what the user typed; empty when it holds no word.
    static QString matchExpression(const QString& input);
    // The statement find runs, binding :match and :limit (the benchmark runs it too).
    static QString statement();

    // At most limit entries whose text has every word of input; nothing for an input without words. A
    // damaged index is built again once before the search is given up.
    Result<QList<SearchHit>> find(const QString& input, int limit = 100);

private:
    Result<QList<SearchHit>> run(const QString& match, int limit);

    QString m_connectionName;
    std::optional<QSqlQuery> m_query; // prepared on first use
};

} // namespace ledgerly
