#include "sync/SyncRecord.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <tuple>

namespace ledgerly {

namespace {

Error failure(const QString& message)
{
    return Error(QStringLiteral("Ledgerly.Sync"), 3, message);
}

QJsonValue optional(const std::optional<QString>& text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

std::optional<QString> optionalOf(const QJsonValue& value)
{
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

QJsonValue stateObject(const std::optional<SyncEntryState>& state)
{
    if (!state)
        return QJsonValue::Null;
    return QJsonObject{{QStringLiteral("id"), state->id},
                       {QStringLiteral("date"), state->date},
                       {QStringLiteral("day"), state->day},
                       {QStringLiteral("label"), optional(state->label)},
                       {QStringLiteral("text"), optional(state->text)},
                       {QStringLiteral("origin"), optional(state->origin)},
                       {QStringLiteral("binned"), state->binned}};
}

std::optional<SyncEntryState> stateOf(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    SyncEntryState state;
    state.id = object.value(QStringLiteral("id")).toString();
    state.date = qint64(object.value(QStringLiteral("date")).toDouble());
    state.day = qint64(object.value(QStringLiteral("day")).toDouble());
    state.label = optionalOf(object.value(QStringLiteral("label")));
    state.text = optionalOf(object.value(QStringLiteral("text")));
    state.origin = optionalOf(object.value(QStringLiteral("origin")));
    state.binned = object.value(QStringLiteral("binned")).toBool();
    return state;
}

} // namespace

bool SyncChange::winsOver(const SyncChange& other) const
{
    return std::tie(modified, device, change) > std::tie(other.modified, other.device, other.change);
}

QString SyncRecord::keyOf(const SyncEntryState& state)
{
    if (state.label)
        return QStringLiteral("L%1:%2").arg(state.day).arg(*state.label);
    return state.id;
}

QByteArray SyncRecord::encodeState(const std::optional<SyncEntryState>& state)
{
    const QJsonValue value = stateObject(state);
    return value.isObject() ? QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact) : QByteArray();
}

std::optional<SyncEntryState> SyncRecord::decodeState(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    return stateOf(QJsonDocument::fromJson(bytes).object());
}

QByteArray SyncRecord::encode(const SyncBatch& batch)
{
    QJsonObject clock;
    for (auto it = batch.clock.cbegin(); it != batch.clock.cend(); ++it)
        clock.insert(it.key(), QString::number(it.value()));
    QJsonArray changes;
    for (const SyncChange& change : batch.changes) {
        changes.append(QJsonObject{{QStringLiteral("key"), change.key},
                                   {QStringLiteral("change"), change.change},
                                   {QStringLiteral("parents"), QJsonArray::fromStringList(change.parents)},
                                   {QStringLiteral("modified"), change.modified},
                                   {QStringLiteral("state"), stateObject(change.state)}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), Format},
                                     {QStringLiteral("device"), batch.device},
                                     {QStringLiteral("sequence"), QString::number(batch.sequence)},
                                     {QStringLiteral("clock"), clock},
                                     {QStringLiteral("changes"), changes}})
        .toJson(QJsonDocument::Compact);
}

Result<SyncBatch> SyncRecord::decode(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (!document.isObject())
        return failure(QStringLiteral("its contents cannot be read (%1)").arg(error.errorString()));
    const QJsonObject root = document.object();
    const int format = root.value(QStringLiteral("format")).toInt();
    if (format > Format)
        return failure(QStringLiteral("it was written by a newer version of Ledgerly"));
    if (format != Format || !root.value(QStringLiteral("changes")).isArray())
        return failure(QStringLiteral("its contents cannot be read"));
    SyncBatch batch;
    batch.device = root.value(QStringLiteral("device")).toString();
    batch.sequence = root.value(QStringLiteral("sequence")).toString().toULongLong();
    const QJsonObject clock = root.value(QStringLiteral("clock")).toObject();
    for (auto it = clock.constBegin(); it != clock.constEnd(); ++it)
        batch.clock.insert(it.key(), it.value().toString().toULongLong());
    const QJsonArray changes = root.value(QStringLiteral("changes")).toArray();
    batch.changes.reserve(changes.size());
    for (const QJsonValue& value : changes) {
        const QJsonObject object = value.toObject();
        SyncChange change;
        change.key = object.value(QStringLiteral("key")).toString();
        change.change = object.value(QStringLiteral("change")).toString();
        for (const QJsonValue& parent : object.value(QStringLiteral("parents")).toArray())
            change.parents << parent.toString();
        change.modified = qint64(object.value(QStringLiteral("modified")).toDouble());
        change.device = batch.device;
        change.state = stateOf(object.value(QStringLiteral("state")));
        if (change.key.isEmpty() || change.change.isEmpty())
            return failure(QStringLiteral("its contents cannot be read"));
        batch.changes << std::move(change);
    }
    return batch;
}

} // namespace ledgerly
