#pragma once

#include "integrations/InternetDateTime.h"
#include "journal/DayKey.h"

#include <QList>
#include <QMap>
#include <QString>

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

} // namespace DayWindow

} // namespace ledgerly
