#pragma once

#include <QString>

namespace ledgerly {

// Keeps libgit2 loaded and initialised while it lives. libgit2 counts its own initialisations, so every reader
// may hold one: the library's global state is set up by the first and torn down by the last. Each also sets
// libgit2's process-wide options the way Ledgerly reads repositories (no object cache, no second hash of each
// object); Ledgerly has no other user of libgit2. The library is loaded with the first GitLibrary, not at
// start-up (see git::loadApi).
class GitLibrary final
{
public:
    GitLibrary();
    ~GitLibrary();

    GitLibrary(const GitLibrary&) = delete;
    GitLibrary& operator=(const GitLibrary&) = delete;

    // False when libgit2 could not be loaded; then nothing of git::api() may be used, and failure() says why.
    bool isLoaded() const { return m_failure.isEmpty(); }
    QString failure() const { return m_failure; }

private:
    QString m_failure;
};

} // namespace ledgerly
