#include "views/FlowLayout.h"

#include "core/GuiThread.h"
#include "views/WrapperContext.h"

#include <QWidget>
#include <cmath>

namespace ledgerly {

namespace {

constexpr int paddingX = int(WrapperContext::horizontal);
constexpr int paddingY = int(WrapperContext::vertical);

} // namespace

FlowLayout::FlowLayout(QWidget* parent)
    : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

FlowLayout::~FlowLayout()
{
    qDeleteAll(m_items); // QLayout leaves its items to the subclass
}

void FlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
    invalidate();
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem* item = m_items.takeAt(index);
    invalidate();
    return item;
}

FlowLayout::Placement FlowLayout::place(int width) const
{
    Placement placement;
    placement.frames.resize(m_items.size());

    // Hidden widgets that give up their place are not part of the run; the last one that takes part ends it.
    qsizetype last = -1;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (!m_items.at(i)->isEmpty())
            last = i;
    }

    WrapperContext context(width);
    for (qsizetype i = 0; i <= last; ++i) {
        QLayoutItem* item = m_items.at(i);
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        const QSizeF padded(hint.width() + 2 * paddingX, hint.height() + 2 * paddingY);
        const QPointF offset = context.place(padded, i == last);
        const QPoint cell(int(std::ceil(offset.x())), int(std::ceil(offset.y())));
        placement.frames[i] = QRect(cell + QPoint(paddingX, paddingY), hint);
        placement.height = std::max(placement.height, cell.y() + int(padded.height()));
    }
    return placement;
}

int FlowLayout::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    return place(width - margins.left() - margins.right()).height + margins.top() + margins.bottom();
}

QSize FlowLayout::sizeHint() const
{
    // Preferably everything on one line.
    const QMargins margins = contentsMargins();
    int width = margins.left() + margins.right();
    for (QLayoutItem* item : m_items) {
        if (!item->isEmpty())
            width += item->sizeHint().width() + 2 * paddingX;
    }
    return {width, std::max(m_totalHeight, heightForWidth(width))};
}

QSize FlowLayout::minimumSize() const
{
    const QMargins margins = contentsMargins();
    return {margins.left() + margins.right(), std::max(m_totalHeight, margins.top() + margins.bottom())};
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QRect contents = rect.marginsRemoved(contentsMargins());
    const Placement placement = place(contents.width());
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (!m_items.at(i)->isEmpty())
            m_items.at(i)->setGeometry(placement.frames.at(i).translated(contents.topLeft()));
    }

    // The measured height becomes the layout's minimum only after this pass, so that a pass never changes
    // the sizes it is working from.
    const int measured = placement.height + contentsMargins().top() + contentsMargins().bottom();
    if (measured != m_totalHeight) {
        GuiThread::async(this, [this, measured] {
            if (measured == m_totalHeight)
                return;
            m_totalHeight = measured;
            invalidate();
            if (QWidget* owner = parentWidget())
                owner->updateGeometry();
            Q_EMIT totalHeightChanged(measured);
        });
    }
}

} // namespace ledgerly
