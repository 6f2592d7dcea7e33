#include "core/Clock.h"

#include <atomic>

namespace ledgerly {

namespace {

std::unique_ptr<Clock>& installed()
{
    static std::unique_ptr<Clock> clock;
    return clock;
}

std::atomic<Clock*> current{nullptr};

} // namespace

QDateTime Clock::now()
{
    static SystemClock system;
    const Clock* clock = current.load(std::memory_order_acquire);
    return (clock ? *clock : static_cast<const Clock&>(system)).currentDateTime();
}

void Clock::install(std::unique_ptr<Clock> clock)
{
    current.store(clock.get(), std::memory_order_release);
    installed() = std::move(clock);
}

} // namespace ledgerly
