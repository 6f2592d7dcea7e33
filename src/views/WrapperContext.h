#pragma once

#include <QPointF>
#include <QSizeF>
#include <functional>

namespace ledgerly {

// The running position while the items of one run are placed like words of a sentence: each item follows
// its predecessor on the line unless its width, rounded up to a whole point, would take the line strictly
// past the available width; then it starts a new line indented by `leading` and moved down by its own
// height. The last item resets both offsets, so a second pass over the same run repeats the placement.
// Ask each item, in order, for its leading offset and then its top offset (or both through place()).
class WrapperContext final
{
public:
    // availableWidth is read anew at every item, as the container's width may change between passes.
    explicit WrapperContext(std::function<double()> availableWidth);
    explicit WrapperContext(double availableWidth);

    double availableWidth() const { return m_availableWidth(); }
    // Where the next item's leading edge goes.
    double width() const { return m_width; }
    // Where the current line's top edge is.
    double height() const { return m_height; }

    static constexpr double leading = 20;   // indent of every line after the first
    static constexpr double vertical = 1;   // padding above and below each item
    static constexpr double horizontal = 1; // padding left and right of each item

    // The distance of the item's leading edge from the container's; size includes the item's padding.
    double leadingOffset(QSizeF size, bool last);
    // The distance of the item's top edge from the container's; asked after leadingOffset of the same item.
    double topOffset(bool last);
    // Both offsets of one item, in that order.
    QPointF place(QSizeF size, bool last);

private:
    std::function<double()> m_availableWidth;
    double m_width = 0;
    double m_height = 0;
};

} // namespace ledgerly
