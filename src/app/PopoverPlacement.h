#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace ledgerly {

// Where the popover goes: centred under the tray icon (or the cursor, when the desktop does not say where the
// icon is), above it when the icon sits in the lower half of the screen (a panel at the bottom), and always
// inside the screen's available area.
QRect popoverGeometry(QSize size, const QRect& iconGeometry, const QPoint& cursor, const QRect& availableArea);

} // namespace ledgerly
