#include "views/DayTitleButton.h"

#include <QPainter>

namespace ledgerly {

namespace {

// Room for the chevron after the text, and its size.
constexpr int chevronRoom = 22;
constexpr qreal chevronWidth = 10;
constexpr qreal chevronHeight = 5.5;
// Where the style sheet's border and padding end on the right.
constexpr int rightInset = 6;

} // namespace

DayTitleButton::DayTitleButton(QWidget* parent)
    : QPushButton(parent)
{}

QSize DayTitleButton::sizeHint() const
{
    return QPushButton::sizeHint() + QSize(chevronRoom, 0);
}

QSize DayTitleButton::minimumSizeHint() const
{
    return QPushButton::minimumSizeHint() + QSize(chevronRoom, 0);
}

void DayTitleButton::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::ButtonText), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const qreal right = width() - rightInset;
    const qreal left = right - chevronWidth;
    const qreal top = height() / 2.0 - chevronHeight / 2.0 + 1;
    painter.drawPolyline(
        QPolygonF{QPointF(left, top), QPointF((left + right) / 2, top + chevronHeight), QPointF(right, top)});
}

} // namespace ledgerly
