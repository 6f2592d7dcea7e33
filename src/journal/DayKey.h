#pragma once

#include "core/Clock.h"

#include <QDate>
#include <QDateTime>
#include <QHashFunctions>
#include <compare>

namespace ledgerly {

// One calendar day of the user's local calendar: what groups entries into days.
//
// It holds the calendar date itself, so a key means the same day in every time zone. Entries store it in
// the established form, 00:00:00 UTC of that date (stored()), and read it back with fromStored().
class DayKey
{
public:
    DayKey() = default;
    explicit DayKey(QDate date)
        : m_date(date)
    {}

    // The key of the local calendar date of moment (in the system's current time zone).
    static DayKey of(const QDateTime& moment);
    // The key of a stored day value: the UTC date of the instant.
    static DayKey fromStored(const QDateTime& stored);
    // Today by clock.
    static DayKey today(const Clock& clock);

    bool isValid() const { return m_date.isValid(); }
    QDate date() const { return m_date; }
    DayKey addDays(qint64 days) const { return DayKey(m_date.addDays(days)); }

    // 00:00:00 UTC of the date, as entries store it.
    QDateTime stored() const;
    // The local moment at which the date starts, and the one at which the next date starts.
    QDateTime localStart() const;
    QDateTime localEnd() const;

    friend bool operator==(const DayKey&, const DayKey&) = default;
    friend std::strong_ordering operator<=>(const DayKey& a, const DayKey& b)
    {
        return a.m_date.toJulianDay() <=> b.m_date.toJulianDay();
    }

private:
    QDate m_date;
};

inline size_t qHash(const DayKey& key, size_t seed = 0)
{
    return ::qHash(key.date().toJulianDay(), seed);
}

// The day key of a moment: its local calendar date.
inline DayKey dayStart(const QDateTime& moment)
{
    return DayKey::of(moment);
}
// A day key is its own day.
inline DayKey dayStart(const DayKey& key)
{
    return key;
}
// The key of the day before today by clock.
inline DayKey yesterdayStart(const Clock& clock)
{
    return DayKey::today(clock).addDays(-1);
}

} // namespace ledgerly
