#pragma once

namespace ledgerly {

// Keeps libgit2 initialised while it lives. libgit2 counts its own initialisations, so every reader may hold
// one: the library's global state is set up by the first and torn down by the last. Each also sets libgit2's
// process-wide options the way Ledgerly reads repositories (no object cache, no second hash of each object);
// Ledgerly has no other user of libgit2.
class GitLibrary final
{
public:
    GitLibrary();
    ~GitLibrary();

    GitLibrary(const GitLibrary&) = delete;
    GitLibrary& operator=(const GitLibrary&) = delete;
};

} // namespace ledgerly
