#include "integrations/GitApi.h"

#include <QLibrary>

namespace ledgerly::git {

namespace {

struct LoadedApi
{
    Api api;
    QString error; // empty when every function was found
};

LoadedApi load()
{
    LoadedApi loaded;
    // By the file name (SONAME) of the libgit2 whose headers the build used, so that its declarations hold.
    QLibrary library(QStringLiteral(LEDGERLY_LIBGIT2_SONAME));
    if (!library.load()) {
        loaded.error = library.errorString();
        return loaded;
    }
    // Kept loaded for the rest of the run: QLibrary's destructor leaves the library mapped.
#define LEDGERLY_GIT_RESOLVE(name)                                                                                     \
    loaded.api.name = reinterpret_cast<decltype(loaded.api.name)>(library.resolve("git_" #name));                      \
    if (!loaded.api.name && loaded.error.isEmpty())                                                                    \
        loaded.error = QStringLiteral("%1 has no git_%2").arg(library.fileName(), QStringLiteral(#name));
    LEDGERLY_GIT_FUNCTIONS(LEDGERLY_GIT_RESOLVE)
#undef LEDGERLY_GIT_RESOLVE
    return loaded;
}

} // namespace

const Api* loadApi(QString* error)
{
    static const LoadedApi loaded = load();
    if (!loaded.error.isEmpty()) {
        if (error)
            *error = loaded.error;
        return nullptr;
    }
    return &loaded.api;
}

const Api& api()
{
    const Api* loaded = loadApi();
    Q_ASSERT(loaded);
    return *loaded;
}

} // namespace ledgerly::git
