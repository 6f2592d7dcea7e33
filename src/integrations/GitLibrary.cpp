#include "integrations/GitLibrary.h"

#include "integrations/GitApi.h"

namespace ledgerly {

GitLibrary::GitLibrary()
{
    QString error;
    const git::Api* api = git::loadApi(&error);
    if (!api) {
        m_failure = QStringLiteral("libgit2 could not be loaded: %1").arg(error);
        return;
    }
    api->libgit2_init();
    // Ledgerly reads each object of a walk once, so libgit2's object cache only costs time, and so does
    // hashing every object again: a damaged object still fails to inflate (zlib checks its own sum), which is
    // as much as git's own log checks. Together they made a walk a third slower.
    api->libgit2_opts(GIT_OPT_ENABLE_CACHING, 0);
    api->libgit2_opts(GIT_OPT_ENABLE_STRICT_HASH_VERIFICATION, 0);
}

GitLibrary::~GitLibrary()
{
    if (isLoaded())
        git::api().libgit2_shutdown();
}

} // namespace ledgerly
