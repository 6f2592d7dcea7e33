#pragma once

#include <git2/oid.h>
#include <git2/types.h>
#include <string_view>
#include <vector>

namespace ledgerly {

// The fields of a raw commit object that a walk needs, read straight from its text: cheaper than a libgit2
// commit, which copies every field, when most commits of a walk are only passed through.
struct GitCommitHeader
{
    git_time_t commitTime = 0;
    git_time_t authorTime = 0;
    int authorOffset = 0;         // minutes east of UTC
    std::string_view authorEmail; // points into the parsed text

    // Fills header from the text of a commit (up to the blank line before the message) and its parent ids into
    // parents (cleared first, so that one vector serves a whole walk). False when the text is not a well-formed
    // commit header.
    static bool parse(std::string_view text, GitCommitHeader& header, std::vector<git_oid>& parents);
};

} // namespace ledgerly
