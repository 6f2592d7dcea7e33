#include "app/PopoverPlacement.h"

#include <algorithm>

namespace ledgerly {

QRect popoverGeometry(QSize size, const QRect& iconGeometry, const QPoint& cursor, const QRect& availableArea)
{
    const QRect anchor = iconGeometry.isValid() && !iconGeometry.isEmpty() ? iconGeometry : QRect(cursor, QSize(1, 1));
    const bool panelAtBottom = anchor.center().y() > availableArea.center().y();

    QRect geometry(QPoint(), size);
    geometry.moveLeft(anchor.x() + anchor.width() / 2 - size.width() / 2);
    if (panelAtBottom)
        geometry.moveBottom(std::min(anchor.top() - 1, availableArea.bottom()));
    else
        geometry.moveTop(std::max(anchor.bottom() + 1, availableArea.top()));

    // Keep it on the screen; a screen smaller than the popover shows its top-left part.
    geometry.moveLeft(std::clamp(geometry.left(), availableArea.left(),
                                 std::max(availableArea.left(), availableArea.right() - size.width() + 1)));
    geometry.moveTop(std::clamp(geometry.top(), availableArea.top(),
                                std::max(availableArea.top(), availableArea.bottom() - size.height() + 1)));
    return geometry;
}

} // namespace ledgerly
