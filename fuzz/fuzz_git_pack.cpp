// Random pack files under a repository's objects/pack folder: GitPackReader maps them and reads the commits
// the index names, and must neither read outside the files nor hang, whatever they hold.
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
    QFile file(path);
    check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "a pack file could not be written");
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

    // The names the index lists, as far as it holds them, and the first with its last byte changed: beside
    // a listed name, where a real index holds nothing.
    std::vector<git_oid> names;
    for (size_t at = IndexNames; names.size() < NamesAsked && at + GIT_OID_RAWSZ <= indexSize; at += GIT_OID_RAWSZ) {
        git_oid id;
        std::copy_n(index + at, GIT_OID_RAWSZ, id.id);
        names.push_back(id);
    }
    git_oid absent = names.empty() ? git_oid{} : names.front();
    absent.id[GIT_OID_RAWSZ - 1] ^= 0x5a;
    names.push_back(absent);

    GitPackReader reader(objectsFolder());
    check(reader.packCount() <= 1, "more packs than files");
    for (const git_oid& id : names) {
        const std::optional<std::string_view> text = reader.readCommit(id);
        if (!text)
            continue;
        check(reader.packCount() == 1, "a commit read without a pack");
        check(text->size() <= LargestCommit, "a commit larger than the reader takes");
        // The same files give the same text: a second read starts from a clean stream.
        const std::string first(*text);
        const std::optional<std::string_view> again = reader.readCommit(id);
        check(again && *again == first, "a commit read twice gave another text");
    }
    return 0;
}
