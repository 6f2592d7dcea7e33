#pragma once

#include "journal/SearchQuery.h"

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

// What differs between the entries and their search index on db, empty when they are in step: every entry
// indexed under its row with its text as saved (folded in the substring index), no index row without an entry, and
// FTS5's own checks passed.
// Rows a save left in the index's queue (task_search_pending) are the index's to catch up on and do not count,
// unless caughtUp asks for an empty queue too. A file without an index (never opened by a Ledgerly that builds
// one) has nothing to differ.
inline QString searchIndexDifference(const QSqlDatabase& db, bool caughtUp = false)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'task_search'")) || !query.next())
        return QStringLiteral("error: ") + query.lastError().text();
    if (query.value(0).toInt() == 0)
        return {};
    if (!query.exec(QStringLiteral("SELECT count(*) FROM task_search_pending")) || !query.next())
        return QStringLiteral("error: ") + query.lastError().text();
    if (caughtUp && query.value(0).toInt() != 0)
        return QStringLiteral("%1 rows still queued for the index").arg(query.value(0).toInt());
    if (!query.exec(QStringLiteral(
            "SELECT (SELECT count(*) FROM task t WHERE NOT EXISTS (SELECT 1 FROM task_search s WHERE s.rowid = t.pk "
            "AND s.text IS t.text) AND t.pk NOT IN (SELECT pk FROM task_search_pending)), "
            "(SELECT count(*) FROM task_search s WHERE NOT EXISTS (SELECT 1 FROM task t WHERE t.pk = s.rowid) "
            "AND s.rowid NOT IN (SELECT pk FROM task_search_pending))")) ||
        !query.next())
        return QStringLiteral("error: ") + query.lastError().text();
    if (query.value(0).toInt() != 0 || query.value(1).toInt() != 0)
        return QStringLiteral("%1 entries not indexed as saved, %2 index rows without an entry")
            .arg(query.value(0).toInt())
            .arg(query.value(1).toInt());
    // The substring index holds each text folded, which only Ledgerly's own fold can tell.
    if (!query.exec(QStringLiteral("SELECT t.pk, t.text, s.text, s.rowid IS NULL FROM task t "
                                   "LEFT JOIN task_trigram s ON s.rowid = t.pk "
                                   "WHERE t.pk NOT IN (SELECT pk FROM task_search_pending)")))
        return QStringLiteral("error: ") + query.lastError().text();
    int unfolded = 0;
    while (query.next()) {
        const bool same = query.value(1).isNull()
                              ? query.value(2).isNull()
                              : query.value(2).toString() == SearchQuery::fold(query.value(1).toString());
        unfolded += query.value(3).toBool() || !same ? 1 : 0;
    }
    if (!query.exec(QStringLiteral("SELECT count(*) FROM task_trigram s WHERE NOT EXISTS (SELECT 1 FROM task t "
                                   "WHERE t.pk = s.rowid) AND s.rowid NOT IN (SELECT pk FROM task_search_pending)")) ||
        !query.next())
        return QStringLiteral("error: ") + query.lastError().text();
    if (unfolded != 0 || query.value(0).toInt() != 0)
        return QStringLiteral("%1 entries not in the substring index as saved, %2 of its rows without an entry")
            .arg(unfolded)
            .arg(query.value(0).toInt());
    for (const char* index : {"task_search", "task_trigram"}) {
        if (!query.exec(QStringLiteral("INSERT INTO %1 (%1, rank) VALUES ('integrity-check', 0)").arg(index)))
            return QStringLiteral("integrity-check of %1: ").arg(index) + query.lastError().text();
    }
    return {};
}

inline QByteArray digest(QStringList rows)
{
    rows.sort();
    return QCryptographicHash::hash(rows.join(QLatin1Char('\n')).toUtf8(), QCryptographicHash::Sha256).toHex();
}

} // namespace ledgerly::test
