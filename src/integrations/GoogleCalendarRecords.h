#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace ledgerly {

// Google's JSON records as Ledgerly reads them, with their field names as Google spells them. Decoding is strict
// (JsonRecordReader): a required key missing, null or of another type fails the whole answer.
namespace GoogleCalendarRecords {

// The answer of "oauth2/v1/userinfo", and an event's creator or organiser.
struct User
{
    QString email;
};

struct CalendarListEntry
{
    QString id;
};

struct StartEnd
{
    // A calendar date such as "2026-03-05" (all-day events).
    std::optional<QString> date;
    // An internet date-time such as "2026-03-05T10:00:00+01:00".
    std::optional<QString> dateTime;
    std::optional<QString> timeZone;
};

struct Attendee
{
    QString email;
    QString responseStatus;
};

struct Event
{
    QString id;
    QString status;
    // Absent for an untitled event, which Google leaves without the key.
    std::optional<QString> summary;
    // Absent where Google does not say who created or organised the event.
    std::optional<User> creator;
    std::optional<User> organizer;
    StartEnd start;
    StartEnd end;
    std::optional<QList<Attendee>> attendees;
};

// The answer of calendar/v3/calendars/{id}/events.
struct Events
{
    QList<Event> items;
};

Result<User> decodeUser(const QByteArray& body);
Result<Events> decodeEvents(const QByteArray& body);

} // namespace GoogleCalendarRecords

} // namespace ledgerly
