/*
 * Holds the non-template parts of the strict JSON reader: keeping the first problem, parsing a
 * body, naming JSON types for messages and building the final error. It also holds the leaf
 * readers for strings, 64-bit integers and booleans. Each leaf reader checks the JSON type first.
 * On a mismatch it records a problem through fail, at the path it was given, and returns nothing,
 * which the callers in the header turn into a failed record.
 */
#include "integrations/JsonRecordReader.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QVariant>
#include <cmath>

namespace ledgerly {

void JsonRecordReader::fail(const QString& path, const QString& what)
{
    // Later calls change nothing, so the error names the first path: after fail("events[2].id",
    // "is missing"), any further fail still leaves "events[2].id is missing".
    if (!m_problem)
        m_problem = path + QLatin1Char(' ') + what;
}

std::optional<QJsonObject> JsonRecordReader::object(const QJsonValue& value, const QString& path)
{
    if (!value.isObject()) {
        fail(path, QStringLiteral("is %1, not an object").arg(typeName(value)));
        return std::nullopt;
    }
    return value.toObject();
}

QString JsonRecordReader::typeName(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("true or false");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a string");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    // Undefined, the value of an absent key, leaves the switch and is named "nothing".
    return QStringLiteral("nothing");
}

std::optional<QJsonValue> JsonRecordReader::parse(const QByteArray& body)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        // Assigned directly because parse runs first on a fresh reader, before any path problem
        // can exist.
        m_problem =
            QStringLiteral("it is not JSON (%1 at byte %2)").arg(parseError.errorString()).arg(parseError.offset);
        return std::nullopt;
    }
    if (document.isArray())
        return QJsonValue(document.array());
    if (document.isObject())
        return QJsonValue(document.object());
    // Reached when the parsed document holds neither an array nor an object.
    m_problem = QStringLiteral("it is empty");
    return std::nullopt;
}

Error JsonRecordReader::error(const QString& service) const
{
    // Uses code 1 in the domain Ledgerly.JSON, and "?" takes the place of the problem when none
    // was recorded.
    return Error(
        QStringLiteral("Ledgerly.JSON"), 1,
        QStringLiteral("%1's answer could not be read: %2").arg(service, m_problem.value_or(QStringLiteral("?"))));
}

std::optional<QString> JsonRecord<QString>::read(JsonRecordReader& reader, const QJsonValue& value, const QString& path)
{
    if (!value.isString()) {
        reader.fail(path, QStringLiteral("is %1, not a string").arg(JsonRecordReader::typeName(value)));
        return std::nullopt;
    }
    return value.toString();
}

std::optional<qint64> JsonRecord<qint64>::read(JsonRecordReader& reader, const QJsonValue& value, const QString& path)
{
    if (!value.isDouble()) {
        reader.fail(path, QStringLiteral("is %1, not a whole number").arg(JsonRecordReader::typeName(value)));
        return std::nullopt;
    }
    // Whole numbers that fit are kept exactly by the parser; others arrive as doubles.
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong)
        return variant.toLongLong();
    const double number = value.toDouble();
    // 2^63 is the first double beyond qint64; -2^63 itself fits.
    constexpr double limit = 9223372036854775808.0;
    // Example: 1.5 fails the trunc test, 1e19 is at or above the limit, and NaN or infinity fails
    // isfinite; each of these ends in the problem below.
    if (std::isfinite(number) && std::trunc(number) == number && number >= -limit && number < limit)
        return static_cast<qint64>(number);
    reader.fail(path, QStringLiteral("is not a whole number within 64 bits"));
    return std::nullopt;
}

std::optional<bool> JsonRecord<bool>::read(JsonRecordReader& reader, const QJsonValue& value, const QString& path)
{
    if (!value.isBool()) {
        reader.fail(path, QStringLiteral("is %1, not true or false").arg(JsonRecordReader::typeName(value)));
        return std::nullopt;
    }
    return value.toBool();
}

} // namespace ledgerly
