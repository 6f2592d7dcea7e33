#include "integrations/GitLibrary.h"

#include <git2/global.h>

namespace ledgerly {

GitLibrary::GitLibrary()
{
    git_libgit2_init();
}

GitLibrary::~GitLibrary()
{
    git_libgit2_shutdown();
}

} // namespace ledgerly
