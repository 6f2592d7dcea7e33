#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>
#include <type_traits>

namespace ledgerly {

// Strict reading of a service's JSON answer into typed records. A required key must be present, not null and
// of its type; an optional key that is missing or null reads as absent; keys nobody asks for are ignored. The
// first problem met is kept with the path where it was met ("events[3].payload.pull_request.id"), and the whole
// answer then fails with one readable error naming the service and that path.
//
// A record type R is read by a specialisation of JsonRecord<R> with
//     static std::optional<R> read(JsonRecordReader& reader, const QJsonValue& value, const QString& path);
// Strings, 64-bit integers and lists of readable types are built in. A record that is a JSON object of named
// members is declared with LEDGERLY_JSON_OBJECT(R, jsonMember("key", &R::key), ...): a member of type
// std::optional<T> is optional, any other required.
template <typename T>
struct JsonRecord;

// One member of a record read from a JSON object: its key and where it goes.
template <typename Record, typename T>
struct JsonMember
{
    QLatin1StringView key;
    T Record::*field;
};

template <typename Record, typename T>
JsonMember<Record, T> jsonMember(const char* key, T Record::*field)
{
    return {QLatin1StringView(key), field};
}

class JsonRecordReader
{
public:
    bool failed() const { return m_problem.has_value(); }
    const std::optional<QString>& problem() const { return m_problem; }
    // Keeps the first problem only: later ones follow from it.
    void fail(const QString& path, const QString& what);

    // value as an object; nothing (and a problem) when it is something else.
    std::optional<QJsonObject> object(const QJsonValue& value, const QString& path);

    template <typename T>
    T required(const QJsonObject& object, const QString& key, const QString& path)
    {
        const QString at = member(path, key);
        const QJsonValue value = object.value(key);
        if (value.isUndefined()) {
            fail(at, QStringLiteral("is missing"));
            return T{};
        }
        if (value.isNull()) {
            fail(at, QStringLiteral("is null"));
            return T{};
        }
        return JsonRecord<T>::read(*this, value, at).value_or(T{});
    }

    template <typename T>
    std::optional<T> optional(const QJsonObject& object, const QString& key, const QString& path)
    {
        const QJsonValue value = object.value(key);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        return JsonRecord<T>::read(*this, value, member(path, key));
    }

    // value as an object whose members are read into a Record; nothing (and a problem) when it does not fit.
    template <typename Record, typename... Members>
    std::optional<Record> objectRecord(const QJsonValue& value, const QString& path, const Members&... members)
    {
        const std::optional<QJsonObject> found = object(value, path);
        if (!found)
            return std::nullopt;
        Record record;
        (readMember(*found, path, record, members), ...);
        return failed() ? std::nullopt : std::optional<Record>(std::move(record));
    }

    // Reads body, a JSON document, as a T named root in problems. Fails with "<service>'s answer could not be
    // read: ..." when it is not JSON or does not fit T.
    template <typename T>
    static Result<T> decode(const QString& service, const QByteArray& body, const QString& root)
    {
        JsonRecordReader reader;
        const std::optional<QJsonValue> document = reader.parse(body);
        std::optional<T> value;
        if (document)
            value = JsonRecord<T>::read(reader, *document, root);
        if (reader.failed() || !value)
            return reader.error(service);
        return std::move(*value);
    }

    // Reads value, a part of an answer already parsed, as a T named root in problems; fails with the problem
    // alone ("meeting.start_time is a number, not a string"). For the records of a list read one by one, so that
    // one record that does not fit costs only itself (and a line that names it, UnreadableItems).
    template <typename T>
    static Result<T> decodeValue(const QJsonValue& value, const QString& root)
    {
        JsonRecordReader reader;
        std::optional<T> record = JsonRecord<T>::read(reader, value, root);
        if (reader.failed() || !record)
            return Error(reader.problem().value_or(root + QStringLiteral(" does not fit")));
        return std::move(*record);
    }

    // The words for the JSON type of value: "a string", "an object", ...
    static QString typeName(const QJsonValue& value);

private:
    template <typename T>
    struct IsOptional : std::false_type
    {
    };
    template <typename T>
    struct IsOptional<std::optional<T>> : std::true_type
    {
    };

    template <typename Record, typename T>
    void readMember(const QJsonObject& object, const QString& path, Record& record, const JsonMember<Record, T>& member)
    {
        if constexpr (IsOptional<T>::value)
            record.*member.field = optional<typename T::value_type>(object, QString(member.key), path);
        else
            record.*member.field = required<T>(object, QString(member.key), path);
    }

    static QString member(const QString& path, const QString& key) { return path + QLatin1Char('.') + key; }
    std::optional<QJsonValue> parse(const QByteArray& body);
    Error error(const QString& service) const;

    std::optional<QString> m_problem;
};

template <>
struct JsonRecord<QString>
{
    static std::optional<QString> read(JsonRecordReader& reader, const QJsonValue& value, const QString& path);
};

// A JSON number that is a whole number within the range of qint64.
template <>
struct JsonRecord<qint64>
{
    static std::optional<qint64> read(JsonRecordReader& reader, const QJsonValue& value, const QString& path);
};

// A JSON true or false.
template <>
struct JsonRecord<bool>
{
    static std::optional<bool> read(JsonRecordReader& reader, const QJsonValue& value, const QString& path);
};

// Any JSON value, kept as it is, for records that are read one by one later (decodeValue).
template <>
struct JsonRecord<QJsonValue>
{
    static std::optional<QJsonValue> read(JsonRecordReader&, const QJsonValue& value, const QString&) { return value; }
};

template <typename T>
struct JsonRecord<QList<T>>
{
    static std::optional<QList<T>> read(JsonRecordReader& reader, const QJsonValue& value, const QString& path)
    {
        if (!value.isArray()) {
            reader.fail(path, QStringLiteral("is %1, not an array").arg(JsonRecordReader::typeName(value)));
            return std::nullopt;
        }
        const QJsonArray array = value.toArray();
        QList<T> list;
        list.reserve(array.size());
        for (qsizetype index = 0; index < array.size(); ++index) {
            const QString at = path + QStringLiteral("[%1]").arg(index);
            const QJsonValue element = array.at(index);
            if (element.isNull()) {
                reader.fail(at, QStringLiteral("is null"));
                return std::nullopt;
            }
            std::optional<T> item = JsonRecord<T>::read(reader, element, at);
            if (!item)
                return std::nullopt;
            list.append(std::move(*item));
        }
        return list;
    }
};

} // namespace ledgerly

// The JsonRecord of a record read from a JSON object, member by member (see JsonRecordReader). Used inside
// namespace ledgerly.
#define LEDGERLY_JSON_OBJECT(Record, ...)                                                                              \
    template <>                                                                                                        \
    struct JsonRecord<Record>                                                                                          \
    {                                                                                                                  \
        static std::optional<Record> read(JsonRecordReader& reader, const QJsonValue& value, const QString& path)      \
        {                                                                                                              \
            return reader.objectRecord<Record>(value, path, __VA_ARGS__);                                              \
        }                                                                                                              \
    };
