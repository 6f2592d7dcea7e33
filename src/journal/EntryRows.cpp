#include "journal/EntryRows.h"

#include "journal/SqlStatement.h"
#include "journal/Task.h"

#include <array>

namespace ledgerly::EntryRows {

namespace {

// The value of each hex digit, -1 for every other byte.
constexpr std::array<qint8, 256> HexDigits = [] {
    std::array<qint8, 256> digits{};
    digits.fill(-1);
    for (int c = 0; c < 10; ++c)
        digits['0' + c] = qint8(c);
    for (int c = 0; c < 6; ++c)
        digits['a' + c] = digits['A' + c] = qint8(10 + c);
    return digits;
}();

// Where each of an id's 16 bytes starts in its 8-4-4-4-12 text.
constexpr std::array<int, 16> IdBytes = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};

void bindMoment(SqlStatement& statement, int index, const QDateTime& moment)
{
    if (moment.isValid())
        statement.bind(index, moment.toMSecsSinceEpoch());
    else
        statement.bindNull(index);
}

} // namespace

QDateTime moment(const SqlStatement& row, int column)
{
    // Only 0 may be a null: every other moment costs one call into SQLite, not two.
    const qint64 msecs = row.int64(column);
    if (msecs == 0 && row.isNull(column))
        return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

// Ledgerly writes ids as 8-4-4-4-12 hex digits, read here directly, without a branch on the digits (QUuid's
// parser costs a day's fetch more than the rest of the row's decoding). Anything else goes to QUuid, which
// reads every form it knows (and nonsense as the null id).
QUuid id(QByteArrayView text)
{
    if (text.size() == 36 && text[8] == '-' && text[13] == '-' && text[18] == '-' && text[23] == '-') {
        std::array<char, 16> bytes{};
        int invalid = 0;
        for (std::size_t i = 0; i < IdBytes.size(); ++i) {
            const int high = HexDigits[uchar(text[IdBytes[i]])];
            const int low = HexDigits[uchar(text[IdBytes[i] + 1])];
            invalid |= high | low; // negative once any is not a digit
            bytes[i] = char(high << 4 | low);
        }
        if (invalid >= 0)
            return QUuid::fromRfc4122(QByteArrayView(bytes.data(), bytes.size()));
    }
    return QUuid::fromString(QLatin1StringView(text));
}

void bindTask(SqlStatement& statement, const Task& task)
{
    statement.bind(1, task.id().isNull() ? std::nullopt : std::optional(task.id().toString(QUuid::WithoutBraces)));
    bindMoment(statement, 2, task.date());
    bindMoment(statement, 3, task.day().isValid() ? task.day().stored() : QDateTime());
    statement.bind(4, task.label());
    statement.bind(5, task.text());
    statement.bind(6, qint64(task.binned() ? 1 : 0));
    statement.bind(8, task.origin());
    statement.bind(9, task.meeting());
}

QByteArray jsonArray(const std::vector<qint64>& rows)
{
    QByteArray json;
    json.reserve(qsizetype(rows.size()) * 21 + 2);
    json += '[';
    for (qint64 row : rows) {
        if (json.size() > 1)
            json += ',';
        json += QByteArray::number(row);
    }
    json += ']';
    return json;
}

} // namespace ledgerly::EntryRows
