#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QUuid>
#include <vector>

namespace ledgerly {

class SqlStatement;
class Task;

// The entry store's statements on the task table, and how a record's fields go into their parameters and come
// out of their columns.
namespace EntryRows {

// The records of one day (:day, ?1), in the file's order of their moments.
inline constexpr char FetchSql[] =
    "SELECT pk, id, date, label, text, binned, origin, meeting FROM task WHERE day = :day ORDER BY date";
// ?1 to ?6, ?8 and ?9 as bindTask binds them; ?7 is the row of an update or deletion, ?10 the text it was read
// with: a row whose text changed since (another machine's, landed by the sync) is left as it is.
inline constexpr char InsertSql[] =
    "INSERT INTO task (id, date, day, label, text, binned, origin, meeting) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?8, ?9)";
inline constexpr char UpdateSql[] = "UPDATE task SET id = ?1, date = ?2, day = ?3, label = ?4, text = ?5, "
                                    "binned = ?6, origin = ?8, meeting = ?9 WHERE pk = ?7 AND text IS ?10";
inline constexpr char UpdateTextSql[] = "UPDATE task SET text = ?5 WHERE pk = ?7 AND text IS ?10";
inline constexpr char DeleteSql[] = "DELETE FROM task WHERE pk = ?7 AND text IS ?10";

// The moment in column of row (milliseconds since the epoch, UTC); the invalid moment for a null.
QDateTime moment(const SqlStatement& row, int column);
// The id of a stored text; the null id for nonsense.
QUuid id(QByteArrayView text);

// Binds ?1 to ?6, ?8 and ?9 of the insert and the full update to task's fields.
void bindTask(SqlStatement& statement, const Task& task);
// The rows as a JSON array, for json_each.
QByteArray jsonArray(const std::vector<qint64>& rows);

} // namespace EntryRows

} // namespace ledgerly
