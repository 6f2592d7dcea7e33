#pragma once

#include <QDateTime>
#include <memory>

namespace ledgerly {

// The source of "now" for day keys, the day roll-over, deadlines and token expiry.
// Tests install a clock of their own; everything else asks Clock::now().
class Clock
{
public:
    virtual ~Clock() = default;

    static QDateTime now();

    // Replaces the process clock; pass nullptr to go back to the system clock.
    static void install(std::unique_ptr<Clock> clock);

protected:
    virtual QDateTime currentDateTime() const = 0;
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

protected:
    QDateTime currentDateTime() const override { return m_now; }

private:
    QDateTime m_now;
};

} // namespace ledgerly
