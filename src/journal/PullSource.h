#pragma once

#include "core/Future.h"
#include "journal/DayKey.h"
#include "journal/EventData.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace ledgerly {

// What one source brought from a pull of a day: the activity of every part it could read, and a line for each
// part it could not (a repository among several), which did not stop the others.
struct PulledDay
{
    QList<EventData> events;
    QStringList failures;
};

// Something a day's activity can be pulled from: an online service, a local repository.
class PullSource
{
public:
    virtual ~PullSource() = default;

    // The name a failure is reported under.
    virtual QString sourceName() const = 0;
    // The EventData of one day. Completes on any thread; fails with a message a user can read.
    virtual Future<QList<EventData>> pullEvents(const DayKey& day) = 0;
    // The same pull for a source that can fail in part. Unless overridden, pullEvents with nothing failed in
    // part: the source succeeds or fails as a whole.
    virtual Future<PulledDay> pullDay(const DayKey& day)
    {
        return pullEvents(day).map([](QList<EventData> events) { return PulledDay{std::move(events), {}}; });
    }

protected:
    PullSource() = default;
    PullSource(const PullSource&) = default;
    PullSource& operator=(const PullSource&) = default;
};

// The sources a pull asks, looked up at the moment of each pull (what is signed in may change).
class PullSourceList
{
public:
    virtual ~PullSourceList() = default;
    virtual QList<PullSource*> pullSources() const = 0;

protected:
    PullSourceList() = default;
    PullSourceList(const PullSourceList&) = default;
    PullSourceList& operator=(const PullSourceList&) = default;
};

} // namespace ledgerly
