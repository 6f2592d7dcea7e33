#pragma once

#include "core/Result.h"

#include <QDate>
#include <QList>
#include <QSqlQuery>
#include <QString>
#include <optional>

namespace ledgerly {

class EntryContext;

// One entry a search found.
struct SearchHit
{
    qint64 rowId = 0; // 0 for an entry found as it stands in memory
    QDate day;
    qint64 date = 0; // the entry's moment as stored, which orders the entries of a day
    QString text;
};

// Finds unbinned entries of every day by their text (SearchQuery says how the input reads), newest day first.
// The last statement is kept prepared: keep the search no longer than the store's connection.
class EntrySearch final
{
public:
    explicit EntrySearch(QString connectionName);

    // At most limit entries that input finds; nothing for an input that looks for nothing. With context, the
    // entries are searched as they stand in its memory, unsaved edits included. A damaged index is built
    // again once before the search is given up; any other failure leaves the index as it is.
    Result<QList<SearchHit>> find(const QString& input, int limit = 100, const EntryContext* context = nullptr);

private:
    Result<QList<SearchHit>> run(const QString& statement, const QStringList& bindings, int limit);

    QString m_connectionName;
    QString m_statement;              // the statement m_query holds
    std::optional<QSqlQuery> m_query; // prepared on first use, again when the statement changes
};

} // namespace ledgerly
