#include "journal/EventData.h"

#include <QSet>

namespace ledgerly {

QList<EventData> uniqued(const QList<EventData>& events)
{
    QSet<EventData> seen;
    QList<EventData> kept;
    kept.reserve(events.size());
    for (const EventData& event : events) {
        if (seen.contains(event))
            continue;
        seen.insert(event);
        kept.append(event);
    }
    return kept;
}

EventData handAddedEvent(const DayKey& day, QString text)
{
    EventData event;
    event.text = std::move(text);
    event.date = day.localStart();
    return event;
}

} // namespace ledgerly
