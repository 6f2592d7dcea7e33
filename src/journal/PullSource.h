#pragma once

#include "core/Future.h"
#include "journal/DayKey.h"
#include "journal/EventData.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace ledgerly {

// What one source found for a day: its records, and one line for the alert about each thing it left out
// (an item it could not read, a day beyond its reach) while the pull as a whole succeeded.
struct PulledDay
{
    QList<EventData> events;
    QStringList notices;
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
    // The EventData of one day with what the user should know about them; what a pull asks. The default has
    // pullEvents' records and nothing to say.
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
