#include "views/WrapperContext.h"

#include <cmath>

namespace ledgerly {

WrapperContext::WrapperContext(std::function<double()> availableWidth)
    : m_availableWidth(std::move(availableWidth))
{}

WrapperContext::WrapperContext(double availableWidth)
    : m_availableWidth([availableWidth] { return availableWidth; })
{}

double WrapperContext::leadingOffset(QSizeF size, bool last)
{
    const double itemWidth = std::ceil(size.width());
    if (itemWidth + m_width > availableWidth()) {
        m_width = leading;
        m_height += size.height();
    }
    const double offset = m_width;
    m_width = last ? 0 : m_width + itemWidth;
    return offset;
}

double WrapperContext::topOffset(bool last)
{
    const double offset = m_height;
    if (last)
        m_height = 0;
    return offset;
}

QPointF WrapperContext::place(QSizeF size, bool last)
{
    const double x = leadingOffset(size, last);
    const double y = topOffset(last);
    return {x, y};
}

} // namespace ledgerly
