/*
 * Converts change batches to and from the bytes of a change file, and entry states to and from a
 * compact JSON form. encode writes a format byte followed by one definite-length CBOR array.
 * decode checks that byte, then walks the stream with RecordReader, which checks each item's type
 * and each container's length before reading and stops at the first mismatch. Every decoded change
 * takes its device from the batch header. winsOver orders competing changes, and keyOf gives the
 * key an entry state is known by.
 */
#include "sync/SyncRecord.h"

#include <QCborStreamReader>
#include <QCborStreamWriter>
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
    // Null stands for an absent text, so an empty string and no string stay distinct in the JSON.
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

// The change files' record: the format as one byte, then one CBOR array (device, sequence, clock, changes), read
// as a stream without building a document. Whatever encode does not write fails to read.
void appendOptional(QCborStreamWriter& out, const std::optional<QString>& text)
{
    if (text)
        out.append(*text);
    else
        out.appendNull();
}

class RecordReader
{
public:
    // Starts past the format byte; m_size counts only the bytes after it, so currentOffset, which
    // is measured from the same start, can be compared with it.
    RecordReader(const QByteArray& bytes, qsizetype from)
        : m_reader(bytes.constData() + from, bytes.size() - from)
        , m_size(bytes.size() - from)
    {}

    // An array of exactly count items, entered.
    bool enterArray(quint64 count) { return m_reader.isArray() && knownLength() == count && m_reader.enterContainer(); }
    // An array or map, entered; count is its length, no more than the bytes left could hold.
    bool enterList(quint64& count)
    {
        if (!(m_reader.isArray() || m_reader.isMap()))
            return false;
        count = knownLength();
        // Each item takes at least one byte, so a header claiming more items than bytes remain is
        // refused before any reserve. For example, 1000 items with 50 bytes left fail here.
        return count <= quint64(m_size - m_reader.currentOffset()) && m_reader.enterContainer();
    }
    // Leaves a container whose items were all read.
    bool leave() { return !m_reader.hasNext() && m_reader.leaveContainer(); }
    // Also requires that no bytes trail the outer array.
    bool atEnd() { return m_reader.lastError() == QCborError::NoError && m_reader.currentOffset() == m_size; }

    bool text(QString& value)
    {
        if (!m_reader.isString())
            return false;
        value.clear();
        QCborStreamReader::StringResult<QString> chunk = m_reader.readString();
        // A CBOR string may come in chunks; they are joined until EndOfString, and an error status
        // makes the read fail.
        for (; chunk.status == QCborStreamReader::Ok; chunk = m_reader.readString())
            value += chunk.data;
        return chunk.status == QCborStreamReader::EndOfString;
    }
    bool optionalText(std::optional<QString>& value)
    {
        if (m_reader.isNull()) {
            value.reset();
            // A null consumes its item and leaves the value empty.
            return m_reader.next();
        }
        return text(value.emplace());
    }
    bool number(quint64& value)
    {
        if (!m_reader.isUnsignedInteger())
            return false;
        value = m_reader.toUnsignedInteger();
        return m_reader.next();
    }
    bool signedNumber(qint64& value)
    {
        // The smallest value that no longer fits in a qint64.
        constexpr quint64 Top = quint64(1) << 63;
        // Unsigned values must stay below 2^63. Negative ones carry their magnitude, and
        // magnitudes up to 2^63 are accepted, so -2^63 still fits. For example, -5 has magnitude 5
        // and passes.
        if (m_reader.isUnsignedInteger() ? m_reader.toUnsignedInteger() >= Top
                                         : !m_reader.isNegativeInteger() || quint64(m_reader.toNegativeInteger()) > Top)
            return false;
        value = m_reader.toInteger();
        return m_reader.next();
    }
    bool boolean(bool& value)
    {
        if (!m_reader.isBool())
            return false;
        value = m_reader.toBool();
        return m_reader.next();
    }
    bool isNull() const { return m_reader.isNull(); }
    bool skipNull() { return m_reader.next(); }

private:
    // Stands for an unknown length, which makes both enterArray and enterList fail.
    quint64 knownLength() const { return m_reader.isLengthKnown() ? m_reader.length() : ~quint64(0); }

    QCborStreamReader m_reader;
    qsizetype m_size;
};

} // namespace

bool SyncChange::winsOver(const SyncChange& other) const
{
    // Compares in order: the later modified time wins, and on equal times the greater device id,
    // then the greater change id. With equal times, device "b" wins over device "a".
    return std::tie(modified, device, change) > std::tie(other.modified, other.device, other.change);
}

QString SyncRecord::keyOf(const SyncEntryState& state)
{
    // A labelled entry is keyed by day and label, so day 19000 and label x give L19000:x. Any
    // other entry is keyed by its id.
    if (state.label)
        return QStringLiteral("L%1:%2").arg(state.day).arg(*state.label);
    return state.id;
}

QByteArray SyncRecord::encodeState(const std::optional<SyncEntryState>& state)
{
    const QJsonValue value = stateObject(state);
    // No state gives an empty array, which decodeState reads back as none.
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
    QByteArray bytes;
    // Only a capacity hint; the array grows if the batch is larger.
    bytes.reserve(64 + batch.changes.size() * 200);
    QCborStreamWriter out(&bytes); // writes from the start of bytes, whatever they held
    // Writes the device, the sequence, the clock map and the changes, in the order decode reads
    // them.
    out.startArray(4);
    out.append(batch.device);
    out.append(quint64(batch.sequence));
    out.startMap(quint64(batch.clock.size()));
    for (auto it = batch.clock.cbegin(); it != batch.clock.cend(); ++it) {
        out.append(it.key());
        out.append(quint64(it.value()));
    }
    out.endMap();
    out.startArray(quint64(batch.changes.size()));
    for (const SyncChange& change : batch.changes) {
        // Each change is key, change id, parents, modified time, then an eight-field state array
        // or a null for none.
        out.startArray(5);
        out.append(change.key);
        out.append(change.change);
        out.startArray(quint64(change.parents.size()));
        for (const QString& parent : change.parents)
            out.append(parent);
        out.endArray();
        out.append(qint64(change.modified));
        if (const std::optional<SyncEntryState>& state = change.state) {
            out.startArray(8);
            out.append(state->id);
            out.append(qint64(state->date));
            out.append(qint64(state->day));
            appendOptional(out, state->label);
            appendOptional(out, state->text);
            appendOptional(out, state->origin);
            appendOptional(out, state->meeting);
            out.append(state->binned);
            out.endArray();
        } else {
            out.appendNull();
        }
        out.endArray();
    }
    out.endArray();
    out.endArray();
    // The format byte goes in front only after the CBOR is complete, since the writer writes from
    // the start of the array.
    return bytes.prepend(char(Format));
}

Result<SyncBatch> SyncRecord::decode(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return failure(QStringLiteral("its contents cannot be read"));
    // A format byte above Format is reported as newer, and a lower one as unreadable.
    if (uchar(bytes.front()) > Format)
        return failure(QStringLiteral("it was written by a newer version of Ledgerly"));
    const Error unreadable = failure(QStringLiteral("its contents cannot be read"));
    if (uchar(bytes.front()) != Format)
        return unreadable;
    RecordReader in(bytes, 1);
    SyncBatch batch;
    quint64 count = 0;
    // The clock is read with enterList, whose length check bounds the loop below.
    if (!in.enterArray(4) || !in.text(batch.device) || !in.number(batch.sequence) || !in.enterList(count))
        return unreadable;
    for (quint64 i = 0; i < count; ++i) {
        QString device;
        quint64 applied = 0;
        if (!in.text(device) || !in.number(applied))
            return unreadable;
        batch.clock.insert(device, applied);
    }
    if (!in.leave() || !in.enterList(count))
        return unreadable;
    // count was already checked against the remaining bytes, so this reserve stays bounded by the
    // file's size.
    batch.changes.reserve(qsizetype(count));
    for (quint64 i = 0; i < count; ++i) {
        SyncChange change;
        quint64 parents = 0;
        bool read = in.enterArray(5) && in.text(change.key) && in.text(change.change) && in.enterList(parents);
        // Stops at the first parent that fails to read.
        for (quint64 p = 0; read && p < parents; ++p)
            read = in.text(change.parents.emplace_back());
        read = read && in.leave() && in.signedNumber(change.modified);
        if (read && in.isNull()) {
            read = in.skipNull();
        } else if (read) {
            SyncEntryState& state = change.state.emplace();
            read = in.enterArray(8) && in.text(state.id) && in.signedNumber(state.date) && in.signedNumber(state.day) &&
                   in.optionalText(state.label) && in.optionalText(state.text) && in.optionalText(state.origin) &&
                   in.optionalText(state.meeting) && in.boolean(state.binned) && in.leave();
        }
        // The final leave closes the change's own five-item array; an empty key or change id also
        // makes the file unreadable.
        if (!read || !in.leave() || change.key.isEmpty() || change.change.isEmpty())
            return unreadable;
        // Changes do not carry a device of their own; they take the one from the batch header.
        change.device = batch.device;
        batch.changes << std::move(change);
    }
    // Closes the changes array and then the outer array, and requires that nothing follows.
    if (!in.leave() || !in.leave() || !in.atEnd())
        return unreadable;
    return batch;
}

} // namespace ledgerly
