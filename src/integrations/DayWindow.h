#pragma once

#include "integrations/InternetDateTime.h"
#include "journal/DayKey.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QTimeZone>
#include <utility>

namespace ledgerly {

// The local day of a pull, as the services' moments meet it: which records lie on it, and the dates to ask a
// service for when it filters by calendar date in its own time zone.
namespace DayWindow {

using MomentReader = std::optional<QDateTime> (*)(const QString&);

// The records whose created_at (read by readMoment) lies on day, the local calendar date, in order; a
// created_at that cannot be read leaves its record out.
template <typename Record>
QList<Record> recordsOfDay(const QList<Record>& records, const DayKey& day,
                           MomentReader readMoment = &InternetDateTime::parse)
{
    QList<Record> kept;
    for (const Record& record : records) {
        const std::optional<QDateTime> moment = readMoment(record.created_at);
        if (moment && dayStart(*moment) == day)
            kept.append(record);
    }
    return kept;
}

// "after" and "before" for a service that keeps what lies strictly between two calendar dates of its own zone:
// one day wider than the local day on each side, so that any zone of the server and of the user is covered.
QMap<QString, QString> widenedDates(const DayKey& day);
// fromKey and toKey for a service that keeps what lies between two calendar dates of its own zone, both
// included: the day before the local day and the day after it.
QMap<QString, QString> widenedRange(const DayKey& day, const QString& fromKey, const QString& toKey);

// Whether moment lies on day, the local calendar date.
inline bool isOnDay(const std::optional<QDateTime>& moment, const DayKey& day)
{
    return moment && dayStart(*moment) == day;
}

// The local day's start and the next day's start as moments of zone, for a service that reads its dates in the
// user's zone there: a zone Ledgerly does not know widens both by fourteen hours in UTC, so that any zone is
// covered. What the service then hands back is filtered by the local day.
std::pair<QDateTime, QDateTime> inZone(const DayKey& day, const QTimeZone& zone);

} // namespace DayWindow

} // namespace ledgerly
