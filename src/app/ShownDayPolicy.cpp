#include "app/ShownDayPolicy.h"

#include "core/Clock.h"
#include "journal/TaskStore.h"

namespace ledgerly {

ShownDayPolicy::ShownDayPolicy(TaskStore& taskStore, const Clock& clock, DayKey today)
    : m_taskStore(taskStore)
    , m_clock(clock)
    , m_today(today)
{}

void ShownDayPolicy::popoverClosed()
{
    m_closedAt = m_clock.currentDateTime();
}

void ShownDayPolicy::popoverOpening()
{
    returnToTodayAfterAbsence();
    rollOverDay();
}

void ShownDayPolicy::returnToTodayAfterAbsence()
{
    const QDateTime now = m_clock.currentDateTime();
    if (!m_closedAt.isValid() || m_closedAt.secsTo(now) <= KeepShownDaySecs)
        return;
    const DayKey today = DayKey::today(m_clock);
    if (m_taskStore.date() == today)
        return;
    // Also today's roll-over: the one pull is today's, and the roll-over that follows finds nothing to do.
    m_today = today;
    m_taskStore.changeDate(today);
}

void ShownDayPolicy::rollOverDay()
{
    const DayKey now = DayKey::today(m_clock);
    if (now == m_today)
        return;
    const DayKey previous = m_today;
    m_today = now;
    if (m_taskStore.date() == previous) {
        m_taskStore.changeDate(m_today);
    } else {
        // Another day stays shown; "Today" and "Yesterday" may now name other days.
        m_taskStore.sendChangeNotice();
        m_taskStore.pull(false);
    }
}

} // namespace ledgerly
