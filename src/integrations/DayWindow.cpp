#include "integrations/DayWindow.h"

namespace ledgerly::DayWindow {

QMap<QString, QString> widenedDates(const DayKey& day)
{
    // Strictly after the day before yesterday and before the day after tomorrow: yesterday, the day, tomorrow.
    return {{QStringLiteral("after"), day.date().addDays(-2).toString(Qt::ISODate)},
            {QStringLiteral("before"), day.date().addDays(2).toString(Qt::ISODate)}};
}

std::pair<QDateTime, QDateTime> inZone(const DayKey& day, const QTimeZone& zone)
{
    const QDateTime start = day.localStart();
    const QDateTime end = day.localEnd();
    if (!zone.isValid()) {
        constexpr qint64 widest = 14 * 60 * 60;
        return {start.addSecs(-widest).toUTC(), end.addSecs(widest).toUTC()};
    }
    return {start.toTimeZone(zone), end.toTimeZone(zone)};
}

QMap<QString, QString> widenedRange(const DayKey& day, const QString& fromKey, const QString& toKey)
{
    return {{fromKey, day.date().addDays(-1).toString(Qt::ISODate)},
            {toKey, day.date().addDays(1).toString(Qt::ISODate)}};
}

} // namespace ledgerly::DayWindow
