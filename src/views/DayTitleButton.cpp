#include "views/DayTitleButton.h"

#include <QPainter>

namespace ledgerly {

namespace {

// Where the text starts (the style sheet's border and padding), the gap before the chevron, and its size.
constexpr int textInset = 4;
constexpr int gap = 8;
constexpr int chevronWidth = 10;
constexpr qreal chevronHeight = 5.5;

} // namespace

DayTitleButton::DayTitleButton(QWidget* parent)
    : QPushButton(parent)
{}

QSize DayTitleButton::sizeHint() const
{
    // Just the text and the chevron: the style's minimum width for push buttons would part them.
    const int width = textInset + fontMetrics().horizontalAdvance(text()) + gap + chevronWidth + textInset;
    return {width, QPushButton::sizeHint().height()};
}

QSize DayTitleButton::minimumSizeHint() const
{
    return sizeHint();
}

void DayTitleButton::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::ButtonText), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const qreal left = textInset + fontMetrics().horizontalAdvance(text()) + gap;
    const qreal right = left + chevronWidth;
    const qreal top = height() / 2.0 - chevronHeight / 2.0 + 1;
    painter.drawPolyline(
        QPolygonF{QPointF(left, top), QPointF((left + right) / 2, top + chevronHeight), QPointF(right, top)});
}

} // namespace ledgerly
