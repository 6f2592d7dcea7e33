#pragma once

#include <QDate>
#include <Qt>

namespace ledgerly {

// An inclusive range of local calendar days, from first to last.
class DayRange final
{
public:
    DayRange() = default;
    DayRange(QDate first, QDate last)
        : m_first(first)
        , m_last(last)
    {}

    // The seven days that contain day, starting on firstDayOfWeek (QLocale::firstDayOfWeek()).
    static DayRange week(QDate day, Qt::DayOfWeek firstDayOfWeek);

    QDate first() const { return m_first; }
    QDate last() const { return m_last; }
    // Both ends are dates and first is not after last.
    bool isValid() const { return m_first.isValid() && m_last.isValid() && m_first <= m_last; }

    friend bool operator==(const DayRange&, const DayRange&) = default;

private:
    QDate m_first;
    QDate m_last;
};

} // namespace ledgerly
