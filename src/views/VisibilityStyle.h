#pragma once

class QWidget;

namespace ledgerly {

// Hides a widget while keeping its place: the layout around it does not move, and the widget is neither
// drawn nor reachable by mouse or keyboard until shown again, in the same place.
class VisibilityStyle final
{
public:
    VisibilityStyle() = delete;

    static void apply(QWidget* widget, bool hidden);
};

} // namespace ledgerly
