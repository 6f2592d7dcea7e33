// Random pack files under a repository's objects/pack folder: GitPackReader maps them and reads the commits
// the index names, and must neither read outside the files nor hang, whatever they hold. Where the index is
// sound (names sorted, fan-out counting them), names whose entries share an offset must read alike: the
// look-up must not miss a name the index holds.
//
// Input: the index's length as four bytes, big-endian, then the index (.idx), then the pack (.pack). A length
// past the end of the input gives all of the rest to the index and an empty pack.

#include "integrations/GitPackReader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace ledgerly;

namespace {

// Names asked for at most, so that a large index does not slow every input down.
constexpr size_t NamesAsked = 16;
constexpr size_t IndexNames = 8 + 256 * 4; // where an index's sorted names begin
constexpr size_t LargestCommit = 16 * 1024 * 1024;

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_git_pack: %s\n", what);
        std::abort();
    }
}

void write(const QString& path, const uint8_t* bytes, size_t size)
{
    // A new file rather than the old one cut short: ext4 flushes a file cut to nothing when it is closed,
    // which would make the disk, not the reader, the measure of each input.
    QFile::remove(path);
    QFile file(path);
    check(file.open(QIODevice::WriteOnly | QIODevice::NewOnly), "a pack file could not be written");
    check(file.write(reinterpret_cast<const char*>(bytes), qint64(size)) == qint64(size),
          "a pack file could not be written");
}

// One objects folder for the whole run, removed when it ends.
const QString& objectsFolder()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/ledgerly-fuzz-git-pack-XXXXXX"));
    static const QString objects = [] {
        check(dir.isValid(), "no temporary folder");
        const QString path = dir.filePath(QStringLiteral("objects"));
        check(QDir().mkpath(path + QStringLiteral("/pack")), "no objects/pack folder");
        return path;
    }();
    return objects;
}

quint32 bigEndian32(const uint8_t* bytes)
{
    return qFromBigEndian<quint32>(bytes);
}

// Whether the index's first `count` names are strictly sorted and its fan-out counts them by first byte.
bool soundNames(const uint8_t* index, size_t count)
{
    const uint8_t* names = index + IndexNames;
    for (size_t i = 1; i < count; ++i) {
        if (std::memcmp(names + (i - 1) * GIT_OID_RAWSZ, names + i * GIT_OID_RAWSZ, GIT_OID_RAWSZ) >= 0)
            return false;
    }
    size_t below = 0; // names whose first byte is at most `byte`
    for (int byte = 0; byte < 256; ++byte) {
        while (below < count && names[below * GIT_OID_RAWSZ] <= byte)
            ++below;
        if (bigEndian32(index + 8 + 4 * byte) != below)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const size_t indexSize = std::min<size_t>(qFromBigEndian<quint32>(data), size - 4);
    const uint8_t* index = data + 4;
    const uint8_t* pack = index + indexSize;
    const size_t packSize = size - 4 - indexSize;

    const QString base = objectsFolder() + QStringLiteral("/pack/pack-fuzz");
    write(base + QStringLiteral(".idx"), index, indexSize);
    write(base + QStringLiteral(".pack"), pack, packSize);

    // Names the index lists, spread over all of them when it lists many (the look-up errs most far from the
    // start of a crowded fan-out bucket), and the first with its last byte changed: beside a listed name, where
    // a real index holds nothing.
    const size_t count = indexSize >= IndexNames ? bigEndian32(index + IndexNames - 4) : 0;
    const size_t listed = std::min(count, indexSize >= IndexNames ? (indexSize - IndexNames) / GIT_OID_RAWSZ : 0);
    const size_t asked = std::min(listed, NamesAsked);
    std::vector<size_t> positions;
    for (size_t i = 0; i < asked; ++i)
        positions.push_back(i * listed / asked);
    std::vector<git_oid> names(positions.size());
    for (size_t i = 0; i < positions.size(); ++i)
        std::copy_n(index + IndexNames + positions[i] * GIT_OID_RAWSZ, GIT_OID_RAWSZ, names[i].id);
    git_oid absent = names.empty() ? git_oid{} : names.front();
    absent.id[GIT_OID_RAWSZ - 1] ^= 0x5a;

    GitPackReader reader(objectsFolder());
    check(reader.packCount() <= 1, "more packs than files");
    std::vector<std::optional<std::string>> texts;
    for (const git_oid& id : names) {
        const std::optional<std::string_view> text = reader.readCommit(id);
        texts.emplace_back(text ? std::optional<std::string>(*text) : std::nullopt);
        if (!text)
            continue;
        check(reader.packCount() == 1, "a commit read without a pack");
        check(text->size() <= LargestCommit, "a commit larger than the reader takes");
        // The same files give the same text: a second read starts from a clean stream.
        const std::optional<std::string_view> again = reader.readCommit(id);
        check(again && *again == *texts.back(), "a commit read twice gave another text");
    }
    reader.readCommit(absent);

    // Entries that share an offset lead to the same bytes of the pack; a name found and a name not found
    // there means the look-up missed one. Only a sound index promises that every name can be found.
    const size_t offsetsAt = IndexNames + count * (GIT_OID_RAWSZ + 4);
    if (reader.packCount() == 1 && listed == count && offsetsAt + 4 * count <= indexSize && soundNames(index, count)) {
        for (size_t i = 1; i < positions.size(); ++i) {
            for (size_t j = 0; j < i; ++j) {
                if (bigEndian32(index + offsetsAt + 4 * positions[i]) ==
                    bigEndian32(index + offsetsAt + 4 * positions[j]))
                    check(texts[i] == texts[j], "names at the same offset read differently");
            }
        }
    }
    return 0;
}
