#pragma once

#include <QString>

namespace ledgerly {

// Ledgerly's own files and folders are the user's alone. Those it makes are made so; this takes group's and
// others' access away from those an older Ledgerly, a restored backup or a copy left open to them.
class OwnerOnly final
{
public:
    // Clears the group and other permission bits of path, a file or folder of the user's own (a symbolic link
    // is followed). Anything else, and a path that does not exist, is left as it is; returns whether path is
    // now the user's alone.
    static bool tighten(const QString& path);
};

} // namespace ledgerly
