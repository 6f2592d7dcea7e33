#pragma once

#include <QString>
#include <functional>

namespace ledgerly {

// An action the user can take back for a few seconds: what the notice says, how to undo it, and what is left
// to do once it can no longer be undone (for an action that waits before it is carried out in full).
struct Undoable
{
    QString message;
    std::function<void()> undo;
    std::function<void()> settle;
};

} // namespace ledgerly
