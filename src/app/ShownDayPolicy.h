#pragma once

#include "journal/DayKey.h"

#include <QDateTime>

namespace ledgerly {

class Clock;
class TaskStore;

// Which day the popover shows when it opens. After it stayed closed for more than ten minutes it shows today
// again, whatever day it showed: a quick note then lands on the day it is written. When the calendar day has
// changed since Ledgerly last looked, "today" moves along, and the shown day with it if it was today.
class ShownDayPolicy
{
public:
    // How long the popover may stay closed and still open on the day it showed.
    static constexpr qint64 KeepShownDaySecs = 10 * 60;

    ShownDayPolicy(TaskStore& taskStore, const Clock& clock, DayKey today);

    DayKey today() const { return m_today; }

    void popoverClosed();
    // The return to today after a long absence first, then the roll-over.
    void popoverOpening();

private:
    void returnToTodayAfterAbsence();
    void rollOverDay();

    TaskStore& m_taskStore;
    const Clock& m_clock;
    DayKey m_today;
    QDateTime m_closedAt; // by the clock, when the popover was last closed in any way
};

} // namespace ledgerly
