#include "journal/DayKey.h"

#include <QTimeZone>

namespace ledgerly {

DayKey DayKey::of(const QDateTime& moment)
{
    return DayKey(moment.toLocalTime().date());
}

DayKey DayKey::fromStored(const QDateTime& stored)
{
    return DayKey(stored.toUTC().date());
}

DayKey DayKey::today(const Clock& clock)
{
    return of(clock.currentDateTime());
}

QDateTime DayKey::stored() const
{
    return QDateTime(m_date, QTime(0, 0), Qt::UTC);
}

QDateTime DayKey::localStart() const
{
    // startOfDay handles zones whose midnight is skipped by a daylight-saving change.
    return m_date.startOfDay(Qt::LocalTime);
}

QDateTime DayKey::localEnd() const
{
    return m_date.addDays(1).startOfDay(Qt::LocalTime);
}

} // namespace ledgerly
