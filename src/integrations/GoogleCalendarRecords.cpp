#include "integrations/GoogleCalendarRecords.h"

#include "integrations/JsonRecordReader.h"

namespace ledgerly {

using namespace GoogleCalendarRecords;

namespace {

const QString service = QStringLiteral("Google Calendar");

} // namespace

template <>
struct JsonRecord<User>
{
    static std::optional<User> read(JsonRecordReader& reader, const QJsonValue& value, const QString& path)
    {
        const std::optional<QJsonObject> object = reader.object(value, path);
        if (!object)
            return std::nullopt;
        User user;
        user.email = reader.required<QString>(*object, QStringLiteral("email"), path);
        return reader.failed() ? std::nullopt : std::optional(user);
    }
};

template <>
struct JsonRecord<StartEnd>
{
    static std::optional<StartEnd> read(JsonRecordReader& reader, const QJsonValue& value, const QString& path)
    {
        const std::optional<QJsonObject> object = reader.object(value, path);
        if (!object)
            return std::nullopt;
        StartEnd startEnd;
        startEnd.date = reader.optional<QString>(*object, QStringLiteral("date"), path);
        startEnd.dateTime = reader.optional<QString>(*object, QStringLiteral("dateTime"), path);
        startEnd.timeZone = reader.optional<QString>(*object, QStringLiteral("timeZone"), path);
        return reader.failed() ? std::nullopt : std::optional(startEnd);
    }
};

template <>
struct JsonRecord<Attendee>
{
    static std::optional<Attendee> read(JsonRecordReader& reader, const QJsonValue& value, const QString& path)
    {
        const std::optional<QJsonObject> object = reader.object(value, path);
        if (!object)
            return std::nullopt;
        Attendee attendee;
        attendee.email = reader.required<QString>(*object, QStringLiteral("email"), path);
        attendee.responseStatus = reader.required<QString>(*object, QStringLiteral("responseStatus"), path);
        return reader.failed() ? std::nullopt : std::optional(attendee);
    }
};

template <>
struct JsonRecord<Event>
{
    static std::optional<Event> read(JsonRecordReader& reader, const QJsonValue& value, const QString& path)
    {
        const std::optional<QJsonObject> object = reader.object(value, path);
        if (!object)
            return std::nullopt;
        Event event;
        event.id = reader.required<QString>(*object, QStringLiteral("id"), path);
        event.status = reader.required<QString>(*object, QStringLiteral("status"), path);
        event.summary = reader.optional<QString>(*object, QStringLiteral("summary"), path);
        event.creator = reader.optional<User>(*object, QStringLiteral("creator"), path);
        event.organizer = reader.optional<User>(*object, QStringLiteral("organizer"), path);
        event.start = reader.required<StartEnd>(*object, QStringLiteral("start"), path);
        event.end = reader.required<StartEnd>(*object, QStringLiteral("end"), path);
        event.attendees = reader.optional<QList<Attendee>>(*object, QStringLiteral("attendees"), path);
        return reader.failed() ? std::nullopt : std::optional(event);
    }
};

template <>
struct JsonRecord<Events>
{
    static std::optional<Events> read(JsonRecordReader& reader, const QJsonValue& value, const QString& path)
    {
        const std::optional<QJsonObject> object = reader.object(value, path);
        if (!object)
            return std::nullopt;
        Events events;
        events.items = reader.required<QList<Event>>(*object, QStringLiteral("items"), path);
        return reader.failed() ? std::nullopt : std::optional(events);
    }
};

namespace GoogleCalendarRecords {

Result<User> decodeUser(const QByteArray& body)
{
    return JsonRecordReader::decode<User>(service, body, QStringLiteral("user"));
}

Result<Events> decodeEvents(const QByteArray& body)
{
    return JsonRecordReader::decode<Events>(service, body, QStringLiteral("events"));
}

} // namespace GoogleCalendarRecords

} // namespace ledgerly
