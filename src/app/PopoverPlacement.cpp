#include "app/PopoverPlacement.h"

#include <algorithm>

namespace ledgerly {

namespace {

QRect anchorFor(const QRect& iconGeometry, std::optional<QPoint> cursor, const QRect& availableArea)
{
    if (iconGeometry.isValid() && !iconGeometry.isEmpty())
        return iconGeometry;
    if (cursor)
        return QRect(*cursor, QSize(1, 1));
    // Where most panels keep their tray.
    return QRect(availableArea.topRight(), QSize(1, 1));
}

} // namespace

QRect popoverGeometry(QSize size, const QRect& iconGeometry, std::optional<QPoint> cursor, const QRect& availableArea)
{
    const QRect anchor = anchorFor(iconGeometry, cursor, availableArea);
    const bool known = availableArea.isValid() && !availableArea.isEmpty();
    const bool panelAtBottom = known && anchor.center().y() > availableArea.center().y();

    QRect geometry(QPoint(), size);
    geometry.moveLeft(anchor.x() + anchor.width() / 2 - size.width() / 2);
    if (panelAtBottom)
        geometry.moveBottom(std::min(anchor.top() - 1, availableArea.bottom()));
    else
        geometry.moveTop(known ? std::max(anchor.bottom() + 1, availableArea.top()) : anchor.bottom() + 1);
    if (!known)
        return geometry;

    // Keep it on the screen; a screen smaller than the popover shows its top-left part.
    geometry.moveLeft(std::clamp(geometry.left(), availableArea.left(),
                                 std::max(availableArea.left(), availableArea.right() - size.width() + 1)));
    geometry.moveTop(std::clamp(geometry.top(), availableArea.top(),
                                std::max(availableArea.top(), availableArea.bottom() - size.height() + 1)));
    return geometry;
}

} // namespace ledgerly
