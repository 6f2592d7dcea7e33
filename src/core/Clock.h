#pragma once

#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

namespace ledgerly {

// The source of "now" for day keys, the day roll-over, the pull's minimum duration and the tray-click guard,
// and of the timers that wait for a moment. The application builds one SystemClock and passes it down; tests
// pass a ManualClock and move it.
class Clock
{
public:
    virtual ~Clock() = default;

    // The current moment, in local time. Thread-safe.
    virtual QDateTime currentDateTime() const = 0;
    // Calls fn on the GUI thread once the clock has reached moment (soon, if it already has), unless context
    // has been destroyed by then. GUI thread only.
    virtual void callAt(const QDateTime& moment, QObject* context, std::function<void()> fn) const = 0;
};

// The time of the system, and Qt's timers.
class SystemClock final : public Clock
{
public:
    QDateTime currentDateTime() const override;
    void callAt(const QDateTime& moment, QObject* context, std::function<void()> fn) const override;
};

// A clock that stands still until told to move; moving it runs the calls that have become due, in the order
// of their moments. GUI thread only, but for currentDateTime().
class ManualClock final : public Clock
{
public:
    explicit ManualClock(QDateTime start);

    QDateTime currentDateTime() const override;
    void callAt(const QDateTime& moment, QObject* context, std::function<void()> fn) const override;

    void set(QDateTime now);
    void advanceSecs(qint64 seconds) { set(currentDateTime().addSecs(seconds)); }
    void advanceMSecs(qint64 milliseconds) { set(currentDateTime().addMSecs(milliseconds)); }
    // Calls waiting for a later moment.
    int pendingCalls() const { return int(m_pending.size()); }

private:
    struct Pending
    {
        QDateTime moment;
        QPointer<QObject> context;
        std::function<void()> fn;
    };

    mutable QMutex m_mutex;
    QDateTime m_now;
    mutable std::vector<Pending> m_pending;
};

} // namespace ledgerly
