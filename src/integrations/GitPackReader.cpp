#include "integrations/GitPackReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <limits>

namespace ledgerly {

namespace {

constexpr quint64 IndexHeaderSize = 8 + 256 * 4; // magic, version, fan-out table
constexpr quint64 PackHeaderSize = 12;           // "PACK", version, object count
constexpr quint64 TrailerSize = GIT_OID_RAWSZ;   // the pack's checksum
constexpr int CommitType = 1;
// A commit larger than this is left to libgit2 rather than given a buffer on the word of a file.
constexpr quint64 LargestCommit = 16 * 1024 * 1024;
// zlib's fast loop runs only while this much room is left for its output.
constexpr size_t InflateSlack = 258;

quint32 bigEndian32(const uchar* bytes)
{
    return qFromBigEndian<quint32>(bytes);
}

} // namespace

struct GitPackReader::Pack
{
    QFile indexFile;
    QFile dataFile;
    const uchar* index = nullptr;
    quint64 indexSize = 0;
    const uchar* data = nullptr;
    quint64 dataSize = 0;
    quint32 count = 0;
    quint64 largeOffsets = 0; // entries of the 64-bit offset table

    const uchar* names() const { return index + IndexHeaderSize; }
    const uchar* offsets() const { return names() + quint64(count) * (GIT_OID_RAWSZ + 4); }

    // A version 2 index whose sizes agree with its pack's header; anything else is libgit2's to read.
    bool map(const QString& basePath)
    {
        indexFile.setFileName(basePath + QStringLiteral(".idx"));
        dataFile.setFileName(basePath + QStringLiteral(".pack"));
        // Opening a named pipe waits for a writer, and a device cannot be mapped: ordinary files only.
        if (!QFileInfo(indexFile).isFile() || !QFileInfo(dataFile).isFile())
            return false;
        if (!indexFile.open(QIODevice::ReadOnly) || !dataFile.open(QIODevice::ReadOnly))
            return false;
        indexSize = quint64(indexFile.size());
        dataSize = quint64(dataFile.size());
        if (indexSize < IndexHeaderSize + 2 * GIT_OID_RAWSZ || dataSize < PackHeaderSize + TrailerSize)
            return false;
        index = indexFile.map(0, qint64(indexSize));
        data = dataFile.map(0, qint64(dataSize));
        if (!index || !data)
            return false;
        if (std::memcmp(index, "\377tOc", 4) != 0 || bigEndian32(index + 4) != 2)
            return false;
        quint32 previous = 0;
        for (int i = 0; i < 256; ++i) {
            const quint32 entries = bigEndian32(index + 8 + 4 * i);
            if (entries < previous)
                return false;
            previous = entries;
        }
        count = previous;
        // Names, checksums of entries and 32-bit offsets, then the 64-bit offsets, then two checksums.
        const quint64 fixed = IndexHeaderSize + quint64(count) * (GIT_OID_RAWSZ + 4 + 4) + 2 * GIT_OID_RAWSZ;
        if (indexSize < fixed || (indexSize - fixed) % 8 != 0)
            return false;
        largeOffsets = (indexSize - fixed) / 8;
        return std::memcmp(data, "PACK", 4) == 0 && (bigEndian32(data + 4) == 2 || bigEndian32(data + 4) == 3) &&
               bigEndian32(data + 8) == count;
    }
};

GitPackReader::GitPackReader(const QString& objectsFolder)
{
    const QDir folder(objectsFolder + QStringLiteral("/pack"));
    // Matched by hand: a name filter would compile a regular expression on every pull.
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
        if (!name.startsWith(QLatin1String("pack-")) || !name.endsWith(QLatin1String(".idx")))
            continue;
        auto pack = std::make_unique<Pack>();
        if (pack->map(folder.filePath(name.chopped(4))))
            m_packs.push_back(std::move(pack));
    }
}

GitPackReader::~GitPackReader()
{
    if (m_streamReady)
        inflateEnd(&m_stream);
}

std::optional<std::string_view> GitPackReader::readCommit(const git_oid& id)
{
    for (size_t i = 0; i < m_packs.size(); ++i) {
        const size_t at = (m_lastPack + i) % m_packs.size();
        if (const std::optional<quint64> offset = find(*m_packs[at], id)) {
            m_lastPack = at;
            return inflateCommit(*m_packs[at], *offset);
        }
    }
    return std::nullopt;
}

std::optional<quint64> GitPackReader::find(const Pack& pack, const git_oid& id)
{
    const uchar* fanout = pack.index + 8;
    quint32 low = id.id[0] == 0 ? 0 : bigEndian32(fanout + 4 * (id.id[0] - 1));
    quint32 high = bigEndian32(fanout + 4 * id.id[0]);
    if (high > pack.count || low >= high)
        return std::nullopt;
    // Names are sorted, and their first eight bytes, compared as one number, almost always decide.
    const quint64 key = qFromBigEndian<quint64>(id.id);
    const auto compareAt = [&pack, &id, key](quint32 at) {
        const uchar* name = pack.names() + quint64(at) * GIT_OID_RAWSZ;
        const quint64 prefix = qFromBigEndian<quint64>(name);
        return prefix < key ? -1 : prefix > key ? 1 : std::memcmp(name + 8, id.id + 8, GIT_OID_RAWSZ - 8);
    };
    // Seven bytes of a name below its first, as a fraction of 2^32: where in its fan-out bucket it falls.
    const auto fraction = [](quint64 prefix) { return (prefix << 8) >> 32; };

    // Names are hashes, spread evenly, so interpolation lands a few names from the one sought and a short
    // scan finds it, where each halving of a binary search would be a miss of the processor's cache. A few
    // jumps and a short scan at most: an index built to defeat the guess ends in the binary search.
    const quint64 bucket = high - low;
    quint32 at = low + quint32((fraction(key) * bucket) >> 32);
    for (int jump = 0; jump < 3; ++jump) {
        const quint64 found = qFromBigEndian<quint64>(pack.names() + quint64(at) * GIT_OID_RAWSZ);
        if (found == key)
            break;
        const quint64 step = std::max<quint64>(1, (fraction(found < key ? key - found : found - key) * bucket) >> 32);
        if (found < key) {
            low = at + 1;
            if (low >= high)
                return std::nullopt;
            at = quint32(std::min<quint64>(at + step, high - 1));
        } else {
            high = at;
            if (low >= high)
                return std::nullopt;
            at = quint32(at - std::min<quint64>(step, at - low));
        }
        if (step <= 8)
            break;
    }
    std::optional<quint32> position;
    const int first = compareAt(at);
    if (first == 0) {
        position = at;
    } else {
        // Scan towards the name; [low, high) still holds it, if anything does.
        const int direction = first < 0 ? 1 : -1;
        for (int scanned = 0; scanned < 16; ++scanned) {
            const qint64 next = qint64(at) + direction;
            if (next < qint64(low) || next >= qint64(high))
                return std::nullopt;
            at = quint32(next);
            const int order = compareAt(at);
            if (order == 0) {
                position = at;
                break;
            }
            if ((order < 0) != (direction > 0))
                return std::nullopt; // passed the place where it would be
        }
        if (!position) {
            if (direction > 0)
                low = at + 1;
            else
                high = at;
            while (low < high && !position) {
                const quint32 middle = low + (high - low) / 2;
                const int order = compareAt(middle);
                if (order == 0)
                    position = middle;
                else if (order < 0)
                    low = middle + 1;
                else
                    high = middle;
            }
            if (!position)
                return std::nullopt;
        }
    }

    quint64 offset = bigEndian32(pack.offsets() + 4 * quint64(*position));
    if (offset & 0x80000000u) {
        const quint64 large = offset & 0x7fffffffu;
        if (large >= pack.largeOffsets)
            return std::nullopt;
        offset = qFromBigEndian<quint64>(pack.offsets() + 4 * quint64(pack.count) + 8 * large);
    }
    if (offset < PackHeaderSize || offset >= pack.dataSize - TrailerSize)
        return std::nullopt;
    return offset;
}

std::optional<std::string_view> GitPackReader::inflateCommit(const Pack& pack, quint64 offset)
{
    // The entry's header: its type, then its size in little-endian groups of seven bits.
    const quint64 end = pack.dataSize - TrailerSize;
    const uchar* bytes = pack.data;
    uchar byte = bytes[offset++];
    const int type = (byte >> 4) & 7;
    quint64 size = byte & 15;
    int shift = 4;
    while (byte & 0x80) {
        if (offset >= end || shift > 57)
            return std::nullopt;
        byte = bytes[offset++];
        size |= quint64(byte & 0x7f) << shift;
        shift += 7;
    }
    if (type != CommitType || size > LargestCommit || offset >= end)
        return std::nullopt;

    if (!m_streamReady) {
        if (inflateInit(&m_stream) != Z_OK)
            return std::nullopt;
        m_streamReady = true;
    } else if (inflateReset(&m_stream) != Z_OK) {
        return std::nullopt;
    }
    if (m_text.size() < size + InflateSlack)
        m_text.resize(size + InflateSlack);
    m_stream.next_in = const_cast<Bytef*>(bytes + offset);
    m_stream.avail_in = uInt(std::min<quint64>(end - offset, std::numeric_limits<uInt>::max()));
    m_stream.next_out = reinterpret_cast<Bytef*>(m_text.data());
    m_stream.avail_out = uInt(m_text.size());
    // The whole object or nothing: a stream that ends early, runs long or fails its sum is libgit2's to report.
    if (inflate(&m_stream, Z_FINISH) != Z_STREAM_END || m_stream.total_out != size)
        return std::nullopt;
    return std::string_view(m_text.data(), size);
}

} // namespace ledgerly
