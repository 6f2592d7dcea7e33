#include "integrations/GitLibrary.h"

#include <git2/common.h>
#include <git2/global.h>

namespace ledgerly {

GitLibrary::GitLibrary()
{
    git_libgit2_init();
    // Ledgerly reads each object of a walk once, so libgit2's object cache only costs time, and so does
    // hashing every object again: a damaged object still fails to inflate (zlib checks its own sum), which is
    // as much as git's own log checks. Together they made a walk a third slower.
    git_libgit2_opts(GIT_OPT_ENABLE_CACHING, 0);
    git_libgit2_opts(GIT_OPT_ENABLE_STRICT_HASH_VERIFICATION, 0);
}

GitLibrary::~GitLibrary()
{
    git_libgit2_shutdown();
}

} // namespace ledgerly
