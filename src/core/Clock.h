#pragma once

#include <QDateTime>
#include <memory>

namespace ledgerly {

// The source of "now" for day keys, the day roll-over, deadlines and token expiry.
// The journal and the views ask the process clock, Clock::now(), which tests replace with install(); the
// OAuth client is handed a clock and asks it, currentDateTime(), so it never reads the process clock.
class Clock
{
public:
    virtual ~Clock() = default;

    // This clock's "now".
    virtual QDateTime currentDateTime() const = 0;

    static QDateTime now();

    // Replaces the process clock; pass nullptr to go back to the system clock.
    static void install(std::unique_ptr<Clock> clock);
};

// The computer's own clock.
class SystemClock final : public Clock
{
public:
    QDateTime currentDateTime() const override { return QDateTime::currentDateTime(); }
};

// A clock that stands still until told to move.
class ManualClock final : public Clock
{
public:
    explicit ManualClock(QDateTime start)
        : m_now(std::move(start))
    {}

    void set(QDateTime now) { m_now = std::move(now); }
    void advanceSecs(qint64 seconds) { m_now = m_now.addSecs(seconds); }

    QDateTime currentDateTime() const override { return m_now; }

private:
    QDateTime m_now;
};

} // namespace ledgerly
