#pragma once

namespace ledgerly {

// Keeps libgit2 initialised while it lives. libgit2 counts its own initialisations, so every reader may hold
// one: the library's global state is set up by the first and torn down by the last.
class GitLibrary final
{
public:
    GitLibrary();
    ~GitLibrary();

    GitLibrary(const GitLibrary&) = delete;
    GitLibrary& operator=(const GitLibrary&) = delete;
};

} // namespace ledgerly
