#pragma once

#include "journal/DayKey.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace ledgerly {

// One would-be entry, as an integration or the add button hands it to a day list.
// Records with a label are equal when their labels are; a record without a label equals only itself.
struct EventData
{
    QUuid id = QUuid::createUuid();
    std::optional<QString> label;
    QString text;
    QDateTime date;
    // Where within its source the activity happened, when the label does not say: a Git repository's folder.
    std::optional<QString> origin;
    // A pulled summary whose numbers grow during the day ("7 messages"): the entry of its label takes the new
    // text where the two differ only in their numbers, so the user's own edits of the words stay.
    bool refreshes = false;
    // The meeting a calendar's record stands for, as every calendar names it (MeetingKey): a day takes one
    // entry per meeting, whichever calendar brings it first.
    std::optional<QString> meeting;

    friend bool operator==(const EventData& a, const EventData& b)
    {
        if (a.label && b.label)
            return *a.label == *b.label;
        return !a.label && !b.label && a.id == b.id;
    }
};

inline size_t qHash(const EventData& event, size_t seed = 0)
{
    return event.label ? ::qHash(*event.label, seed) : ::qHash(event.id, seed);
}

// The records in their order, without repeats: the first record of each label stays, and so does every
// record without a label.
QList<EventData> uniqued(const QList<EventData>& events);

// The record of an entry the user adds by hand to day: no label, dated at the local moment the day starts,
// so that the entry belongs to that day in every time zone.
EventData handAddedEvent(const DayKey& day, QString text);

} // namespace ledgerly
