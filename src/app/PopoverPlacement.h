#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>

namespace ledgerly {

// Where the popover goes: centred under the tray icon (or the cursor, when the desktop does not say where the
// icon is, as StatusNotifierItem hosts do not; or the area's top right when the cursor is unknown too), above it
// when the icon sits in the lower half of the screen (a panel at the bottom), and inside the screen's available
// area. An empty area (a screen that tells nothing) clamps nothing.
QRect popoverGeometry(QSize size, const QRect& iconGeometry, std::optional<QPoint> cursor, const QRect& availableArea);

} // namespace ledgerly
