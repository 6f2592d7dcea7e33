#include "journal/DayRange.h"

namespace ledgerly {

DayRange DayRange::week(QDate day, Qt::DayOfWeek firstDayOfWeek)
{
    if (!day.isValid())
        return {};
    const int sinceStart = (day.dayOfWeek() - int(firstDayOfWeek) + 7) % 7;
    const QDate first = day.addDays(-sinceStart);
    return DayRange(first, first.addDays(6));
}

} // namespace ledgerly
