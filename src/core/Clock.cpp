#include "core/Clock.h"

#include <QTimer>
#include <algorithm>

namespace ledgerly {

QDateTime SystemClock::currentDateTime() const
{
    return QDateTime::currentDateTime();
}

void SystemClock::callAt(const QDateTime& moment, QObject* context, std::function<void()> fn) const
{
    const qint64 remaining = std::max<qint64>(0, QDateTime::currentDateTime().msecsTo(moment));
    QTimer::singleShot(std::chrono::milliseconds(remaining), Qt::PreciseTimer, context, std::move(fn));
}

ManualClock::ManualClock(QDateTime start)
    : m_now(std::move(start))
{}

QDateTime ManualClock::currentDateTime() const
{
    QMutexLocker lock(&m_mutex);
    return m_now;
}

void ManualClock::callAt(const QDateTime& moment, QObject* context, std::function<void()> fn) const
{
    if (moment <= currentDateTime()) {
        // As a timer of no duration would: after the current event, not inside the caller.
        QTimer::singleShot(0, context, std::move(fn));
        return;
    }
    m_pending.push_back(Pending{moment, context, std::move(fn)});
}

void ManualClock::set(QDateTime now)
{
    {
        QMutexLocker lock(&m_mutex);
        m_now = now;
    }
    std::vector<Pending> due;
    const auto notYet = [&now](const Pending& pending) { return pending.moment > now; };
    const auto split = std::stable_partition(m_pending.begin(), m_pending.end(), notYet);
    std::move(split, m_pending.end(), std::back_inserter(due));
    m_pending.erase(split, m_pending.end());
    std::stable_sort(due.begin(), due.end(), [](const Pending& a, const Pending& b) { return a.moment < b.moment; });
    for (Pending& pending : due) {
        if (pending.context)
            pending.fn();
    }
}

} // namespace ledgerly
