#pragma once

class QWidget;

namespace ledgerly {

// On X11, asks the window manager to keep window out of taskbars and pagers, and so out of the Alt+Tab lists
// that follow them (_NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER), or with skip false to list it
// again. Qt has no API for it. Call it while the window is hidden, before each show: the window manager drops
// the state when a window is withdrawn. Elsewhere (Wayland, offscreen) it does nothing.
void setSkipTaskbar(QWidget* window, bool skip);

} // namespace ledgerly
