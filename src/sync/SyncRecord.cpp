#include "sync/SyncRecord.h"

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
                       {QStringLiteral("meeting"), optional(state->meeting)},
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
    state.meeting = optionalOf(object.value(QStringLiteral("meeting")));
    state.binned = object.value(QStringLiteral("binned")).toBool();
    return state;
}

// The change files' record: numbers as LEB128 (signed ones zigzagged), text as its UTF-8 length and bytes, an
// optional text as nothing (0) or its length plus one. Read without building a document.
struct RecordWriter
{
    QByteArray bytes;

    void number(quint64 value)
    {
        for (; value >= 0x80; value >>= 7)
            bytes += char((value & 0x7f) | 0x80);
        bytes += char(value);
    }
    void signedNumber(qint64 value) { number((quint64(value) << 1) ^ quint64(value >> 63)); }
    void text(const QString& value)
    {
        const QByteArray utf8 = value.toUtf8();
        number(quint64(utf8.size()));
        bytes += utf8;
    }
    void optionalText(const std::optional<QString>& value)
    {
        if (!value) {
            number(0);
            return;
        }
        const QByteArray utf8 = value->toUtf8();
        number(quint64(utf8.size()) + 1);
        bytes += utf8;
    }
};

struct RecordReader
{
    const QByteArray& bytes;
    qsizetype at = 0;

    bool byte(uchar& value)
    {
        if (at >= bytes.size())
            return false;
        value = uchar(bytes[at++]);
        return true;
    }
    bool number(quint64& value)
    {
        value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            uchar next = 0;
            if (!byte(next))
                return false;
            value |= quint64(next & 0x7f) << shift;
            if (!(next & 0x80))
                return true;
        }
        return false;
    }
    bool signedNumber(qint64& value)
    {
        quint64 raw = 0;
        if (!number(raw))
            return false;
        value = qint64(raw >> 1) ^ -qint64(raw & 1);
        return true;
    }
    bool utf8(quint64 size, QString& value)
    {
        if (size > quint64(bytes.size() - at))
            return false;
        value = QString::fromUtf8(bytes.constData() + at, qsizetype(size));
        at += qsizetype(size);
        return true;
    }
    bool text(QString& value)
    {
        quint64 size = 0;
        return number(size) && utf8(size, value);
    }
    bool optionalText(std::optional<QString>& value)
    {
        quint64 size = 0;
        if (!number(size))
            return false;
        if (size == 0) {
            value.reset();
            return true;
        }
        return utf8(size - 1, value.emplace());
    }
};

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
    RecordWriter out;
    out.bytes.reserve(64 + batch.changes.size() * 160);
    out.bytes += char(Format);
    out.text(batch.device);
    out.number(batch.sequence);
    out.number(quint64(batch.clock.size()));
    for (auto it = batch.clock.cbegin(); it != batch.clock.cend(); ++it) {
        out.text(it.key());
        out.number(it.value());
    }
    out.number(quint64(batch.changes.size()));
    for (const SyncChange& change : batch.changes) {
        out.text(change.key);
        out.text(change.change);
        out.number(quint64(change.parents.size()));
        for (const QString& parent : change.parents)
            out.text(parent);
        out.signedNumber(change.modified);
        const std::optional<SyncEntryState>& state = change.state;
        out.bytes += char((state ? 1 : 0) | (state && state->binned ? 2 : 0));
        if (!state)
            continue;
        out.text(state->id);
        out.signedNumber(state->date);
        out.signedNumber(state->day);
        out.optionalText(state->label);
        out.optionalText(state->text);
        out.optionalText(state->origin);
        out.optionalText(state->meeting);
    }
    return out.bytes;
}

Result<SyncBatch> SyncRecord::decode(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return failure(QStringLiteral("its contents cannot be read"));
    if (uchar(bytes.front()) > Format)
        return failure(QStringLiteral("it was written by a newer version of Ledgerly"));
    RecordReader in{bytes, 1};
    SyncBatch batch;
    if (uchar(bytes.front()) != Format || !in.text(batch.device) || !in.number(batch.sequence))
        return failure(QStringLiteral("its contents cannot be read"));
    quint64 count = 0;
    // Each item takes at least two bytes: a count beyond that is damage, not a reason to reserve memory.
    const auto countOf = [&](quint64& n) { return in.number(n) && n <= quint64(bytes.size() - in.at) / 2; };
    if (!countOf(count))
        return failure(QStringLiteral("its contents cannot be read"));
    for (quint64 i = 0; i < count; ++i) {
        QString device;
        quint64 applied = 0;
        if (!in.text(device) || !in.number(applied))
            return failure(QStringLiteral("its contents cannot be read"));
        batch.clock.insert(device, applied);
    }
    if (!countOf(count))
        return failure(QStringLiteral("its contents cannot be read"));
    batch.changes.reserve(qsizetype(count));
    for (quint64 i = 0; i < count; ++i) {
        SyncChange change;
        quint64 parents = 0;
        bool read = in.text(change.key) && in.text(change.change) && countOf(parents);
        for (quint64 p = 0; read && p < parents; ++p) {
            QString parent;
            read = in.text(parent);
            change.parents << std::move(parent);
        }
        uchar flags = 0;
        read = read && in.signedNumber(change.modified) && in.byte(flags) && flags <= 3;
        if (read && (flags & 1)) {
            SyncEntryState& state = change.state.emplace();
            state.binned = flags & 2;
            read = in.text(state.id) && in.signedNumber(state.date) && in.signedNumber(state.day) &&
                   in.optionalText(state.label) && in.optionalText(state.text) && in.optionalText(state.origin) &&
                   in.optionalText(state.meeting);
        }
        if (!read || change.key.isEmpty() || change.change.isEmpty())
            return failure(QStringLiteral("its contents cannot be read"));
        change.device = batch.device;
        batch.changes << std::move(change);
    }
    if (in.at != bytes.size())
        return failure(QStringLiteral("its contents cannot be read"));
    return batch;
}

} // namespace ledgerly
