#pragma once

#include "views/theme/Colour.h"

#include <array>

namespace ledgerly {

// Values every view shares: icon sizes, paddings, the default colours and the colour picker's palette.
// Lengths are in device-independent pixels.
class Constants final
{
public:
    Constants() = delete;

    // Small icon buttons; an unselected colour swatch.
    static constexpr int smallIconWidth = 22;
    static constexpr int smallIconHeight = 22;
    // Large icon buttons; the selected swatch and every swatch cell.
    static constexpr int largeIconWidth = 32;
    static constexpr int largeIconHeight = 32;

    static constexpr int smallPadding = 4;
    static constexpr int largePadding = 12;

    static constexpr Colour defaultHeaderBackground = Colour::rgb8(161, 232, 195); // #A1E8C3
    static constexpr Colour defaultHeaderText = Colour::rgb8(60, 18, 44);          // #3C122C
    static constexpr Colour defaultBodyBackground = Colour::rgb8(177, 182, 225);   // #B1B6E1
    // The scheme's own dark plum: white on the lavender body read at about 2:1, this at about 8:1.
    static constexpr Colour defaultBodyText = defaultHeaderText; // #3C122C

    // The swatches of the colour picker, in order.
    static constexpr std::array<Colour, 11> palette = {
        defaultHeaderBackground,     Colour::rgb8(204, 243, 226), Colour::rgb8(246, 224, 110),
        Colour::rgb8(251, 242, 170), Colour::rgb8(198, 104, 185), Colour::rgb8(225, 189, 252),
        defaultHeaderText,           defaultBodyBackground,       Colour::rgb8(255, 255, 255),
        Colour::rgb8(221, 168, 106), Colour::rgb8(215, 137, 185),
    };
};

} // namespace ledgerly
