#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

namespace ledgerly {

// Microsoft Graph's calendar records as Ledgerly reads them, with their field names as Graph spells them. A page
// is read strictly; its events one by one, so that one that does not fit costs only itself.
namespace Microsoft365Records {

// A moment as Graph writes it: a local date and time ("2026-03-05T09:00:00.0000000") and the zone it is in
// ("UTC", an IANA name, or a Windows name such as "W. Europe Standard Time").
struct DateTimeTimeZone
{
    QString dateTime;
    QString timeZone;
};

struct ResponseStatus
{
    // "none", "organizer", "tentativelyAccepted", "accepted", "declined", "notResponded".
    std::optional<QString> response;
};

// One event of GET /me/calendarView.
struct Event
{
    QString id;
    std::optional<QString> subject;
    std::optional<bool> isCancelled;
    std::optional<bool> isAllDay;
    std::optional<bool> isOrganizer;
    // "free", "tentative", "busy", "oof", "workingElsewhere", "unknown".
    std::optional<QString> showAs;
    std::optional<ResponseStatus> responseStatus;
    DateTimeTimeZone start;
    DateTimeTimeZone end;
};

// One page of the calendar view: its events, unread, and the address of the next page.
struct EventPage
{
    QList<QJsonValue> value;
    std::optional<QString> nextLink;
};

Result<EventPage> decodeEventPage(const QByteArray& body);
Result<Event> decodeEvent(const QJsonValue& value);
// The moment of a DateTimeTimeZone; nothing for a date-time or zone that cannot be read.
std::optional<QDateTime> moment(const DateTimeTimeZone& value);

} // namespace Microsoft365Records

} // namespace ledgerly
