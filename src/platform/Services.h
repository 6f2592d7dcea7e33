#pragma once

#include "core/Clock.h"

namespace ledgerly {

// What the application builds once and hands down instead of process-wide singletons. For now the source of
// "now"; the token store, the browser opener and the one shared network manager join it as they leave their
// singletons. Settings need no object here: every Settings call opens the user's file afresh.
class Services final
{
public:
    // clock: the source of "now", not owned (tests pass a ManualClock); the system's when null.
    explicit Services(const Clock* clock = nullptr)
        : m_clock(clock ? clock : &m_systemClock)
    {}
    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;

    const Clock& clock() const { return *m_clock; }

private:
    SystemClock m_systemClock;
    const Clock* m_clock;
};

} // namespace ledgerly
