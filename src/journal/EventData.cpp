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

} // namespace ledgerly
