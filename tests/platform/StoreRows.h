#pragma once

#include <QCryptographicHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <optional>

namespace ledgerly::test {

// One entry as the file holds it, written as one line so that whole stores compare as sorted lists.
inline QString rowLine(const QString& id, qint64 date, qint64 day, const std::optional<QString>& label,
                       const std::optional<QString>& text, bool binned)
{
    const auto optional = [](const std::optional<QString>& value) {
        return value ? QStringLiteral("'") + *value + QStringLiteral("'") : QStringLiteral("NULL");
    };
    return QStringLiteral("%1|%2|%3|%4|%5|%6")
        .arg(id)
        .arg(date)
        .arg(day)
        .arg(optional(label), optional(text))
        .arg(binned ? 1 : 0);
}

// Every entry of the store open on db, one line each, sorted.
inline QStringList storedRows(const QSqlDatabase& db)
{
    QStringList rows;
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT id, date, day, label, text, binned FROM task")))
        return {QStringLiteral("error: ") + query.lastError().text()};
    const auto optional = [](const QVariant& value) {
        return value.isNull() ? std::nullopt : std::optional<QString>(value.toString());
    };
    while (query.next()) {
        rows << rowLine(query.value(0).toString(), query.value(1).toLongLong(), query.value(2).toLongLong(),
                        optional(query.value(3)), optional(query.value(4)), query.value(5).toInt() != 0);
    }
    rows.sort();
    return rows;
}

inline QByteArray digest(QStringList rows)
{
    rows.sort();
    return QCryptographicHash::hash(rows.join(QLatin1Char('\n')).toUtf8(), QCryptographicHash::Sha256).toHex();
}

} // namespace ledgerly::test
