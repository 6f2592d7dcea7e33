/*
 * Binds Graph's event JSON to the Microsoft365Records structs and reads it. decodeEventPage
 * strictly reads a whole page, decodeEvent reads one raw event so that a misfit costs only itself,
 * and moment turns a dateTime and its timeZone name into a QDateTime.
 */
#include "integrations/Microsoft365Records.h"

#include "integrations/JsonRecordReader.h"

#include <QTimeZone>

namespace ledgerly {

using namespace Microsoft365Records;

LEDGERLY_JSON_OBJECT(DateTimeTimeZone, jsonMember("dateTime", &DateTimeTimeZone::dateTime),
                     jsonMember("timeZone", &DateTimeTimeZone::timeZone))

LEDGERLY_JSON_OBJECT(ResponseStatus, jsonMember("response", &ResponseStatus::response))

LEDGERLY_JSON_OBJECT(Event, jsonMember("id", &Event::id), jsonMember("subject", &Event::subject),
                     jsonMember("isCancelled", &Event::isCancelled), jsonMember("isAllDay", &Event::isAllDay),
                     jsonMember("isOrganizer", &Event::isOrganizer), jsonMember("showAs", &Event::showAs),
                     jsonMember("responseStatus", &Event::responseStatus), jsonMember("start", &Event::start),
                     jsonMember("end", &Event::end))

LEDGERLY_JSON_OBJECT(EventPage, jsonMember("value", &EventPage::value),
                     jsonMember("@odata.nextLink", &EventPage::nextLink))

namespace Microsoft365Records {

Result<EventPage> decodeEventPage(const QByteArray& body)
{
    return JsonRecordReader::decode<EventPage>(QStringLiteral("Microsoft 365"), body, QStringLiteral("events"));
}

Result<Event> decodeEvent(const QJsonValue& value)
{
    return JsonRecordReader::decodeValue<Event>(value, QStringLiteral("event"));
}

std::optional<QDateTime> moment(const DateTimeTimeZone& value)
{
    // Seven digits of fractions, which Qt does not read: the whole seconds are enough for an entry.
    const QString text = value.dateTime.left(19);
    const QDateTime local = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    // The size check rejects texts shorter than 19 characters, such as a time without seconds.
    if (text.size() != 19 || !local.isValid())
        return std::nullopt;
    // Tried in order: the two UTC names, then a valid zone id as given, then a Windows zone name
    // mapped to its default IANA id. A default QTimeZone is invalid, so a name that none of these
    // steps knows gives nothing.
    QTimeZone zone;
    if (value.timeZone == QLatin1String("UTC") || value.timeZone == QLatin1String("Coordinated Universal Time"))
        zone = QTimeZone::utc();
    else if (QTimeZone named(value.timeZone.toUtf8()); named.isValid())
        zone = named;
    else if (const QByteArray iana = QTimeZone::windowsIdToDefaultIanaId(value.timeZone.toUtf8()); !iana.isEmpty())
        zone = QTimeZone(iana);
    if (!zone.isValid())
        return std::nullopt;
    // The wall-clock date and time are placed in that zone, not converted to it.
    return QDateTime(local.date(), local.time(), zone);
}

} // namespace Microsoft365Records

} // namespace ledgerly
