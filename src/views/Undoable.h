#pragma once

#include <QString>
#include <functional>

namespace ledgerly {

// An action the user can take back for a few seconds: what the notice says, and how to undo it. The action
// itself is done in full at once, so that quitting or a crash meanwhile leaves nothing half done.
struct Undoable
{
    QString message;
    std::function<void()> undo;
    // The button's text when the way offered is not an undo ("Add as 3 entries"); such an offer leaves Ctrl+Z
    // alone. Empty: "Undo".
    QString actionLabel = {};
};

} // namespace ledgerly
