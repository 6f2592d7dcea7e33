#pragma once

#include <QString>
#include <git2/oid.h>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>
#include <zlib.h>

namespace ledgerly {

// Reads commits that a repository's pack files hold whole, straight from the packs: the fast path of a walk,
// which reads thousands of commits to reach a day. libgit2 reads the same objects a third slower (a lock, an
// allocation and a fresh zlib stream for each, and an output buffer too small for zlib's fast loop).
//
// Anything else is left to libgit2, which the caller asks when this answers nothing: a loose object, a
// deltified one, a tag or a tree, an index of another version, an object of another repository (alternates),
// and anything malformed or out of bounds, which libgit2 then reports in its own words. Every offset and size
// read from the files is checked before it is used.
class GitPackReader final
{
public:
    // Maps the index and data of every pack in objectsFolder/pack; a pack that cannot be mapped or whose
    // files do not fit together is passed over.
    explicit GitPackReader(const QString& objectsFolder);
    ~GitPackReader();

    GitPackReader(const GitPackReader&) = delete;
    GitPackReader& operator=(const GitPackReader&) = delete;

    // The text of commit id when a pack holds it whole, valid until the next call; nothing otherwise.
    std::optional<std::string_view> readCommit(const git_oid& id);

    // How many packs are mapped.
    size_t packCount() const { return m_packs.size(); }

private:
    struct Pack;
    // The offset of id's entry in pack, when its index lists it.
    static std::optional<quint64> find(const Pack& pack, const git_oid& id);
    std::optional<std::string_view> inflateCommit(const Pack& pack, quint64 offset);

    std::vector<std::unique_ptr<Pack>> m_packs;
    size_t m_lastPack = 0; // commits of one stretch of history usually sit in one pack
    z_stream m_stream{};
    bool m_streamReady = false;
    std::vector<char> m_text;
};

} // namespace ledgerly
