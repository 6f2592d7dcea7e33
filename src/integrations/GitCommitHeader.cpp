#include "integrations/GitCommitHeader.h"

#include <charconv>
#include <optional>

namespace ledgerly {

namespace {

struct Signature
{
    std::string_view email;
    git_time_t time = 0;
    int offset = 0;
};

// "Name <email> 1700000000 +0130", as git writes an author or committer.
std::optional<Signature> parseSignature(std::string_view line)
{
    const size_t open = line.rfind('<');
    const size_t close = line.rfind('>');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return std::nullopt;
    Signature signature;
    signature.email = line.substr(open + 1, close - open - 1);
    std::string_view rest = line.substr(close + 1);
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), signature.time);
    if (error != std::errc())
        return std::nullopt;
    rest.remove_prefix(size_t(end - rest.data()));
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    // A missing or odd offset reads as UTC, as git reads it.
    if (rest.size() >= 5 && (rest[0] == '+' || rest[0] == '-')) {
        int hhmm = 0;
        if (std::from_chars(rest.data() + 1, rest.data() + 5, hhmm).ec == std::errc()) {
            const int minutes = hhmm / 100 * 60 + hhmm % 100;
            signature.offset = rest[0] == '-' ? -minutes : minutes;
        }
    }
    return signature;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Forty lower-case hexadecimal digits, as git writes an object id. Decoded here rather than by libgit2, which
// would record a failure in its per-thread state.
bool parseId(std::string_view text, git_oid& id)
{
    if (text.size() != GIT_OID_HEXSZ)
        return false;
    for (size_t i = 0; i < GIT_OID_RAWSZ; ++i) {
        const int high = hexDigit(text[2 * i]);
        const int low = hexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        id.id[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return true;
}

// Calls visit(key, value) for each header line until the blank line before the message or the end of the
// text; stops early when visit returns false.
template <typename Visit>
void forEachHeader(std::string_view text, Visit visit)
{
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        if (line.empty())
            return;
        const size_t space = line.find(' ');
        if (space != std::string_view::npos && !visit(line.substr(0, space), line.substr(space + 1)))
            return;
        if (end == std::string_view::npos)
            return;
        text.remove_prefix(end + 1);
    }
}

} // namespace

bool GitCommitHeader::parse(std::string_view text, GitCommitHeader& header, std::vector<git_oid>& parents)
{
    parents.clear();
    bool hasAuthor = false;
    bool hasCommitter = false;
    bool valid = true;
    forEachHeader(text, [&](std::string_view key, std::string_view value) {
        if (key == "parent") {
            git_oid id;
            if (!parseId(value, id)) {
                valid = false;
                return false;
            }
            parents.push_back(id);
        } else if (key == "author" && !hasAuthor) {
            const std::optional<Signature> author = parseSignature(value);
            if (!author) {
                valid = false;
                return false;
            }
            header.authorEmail = author->email;
            header.authorTime = author->time;
            header.authorOffset = author->offset;
            hasAuthor = true;
        } else if (key == "committer" && !hasCommitter) {
            const std::optional<Signature> committer = parseSignature(value);
            if (!committer) {
                valid = false;
                return false;
            }
            header.commitTime = committer->time;
            hasCommitter = true;
            // Parents and the author come before the committer; what follows is of no use here.
            return false;
        }
        return true;
    });
    return valid && hasAuthor && hasCommitter;
}

} // namespace ledgerly
