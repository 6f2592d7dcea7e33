#include "views/IconButton.h"

#include "views/Images.h"

#include <QFocusEvent>
#include <QGraphicsDropShadowEffect>
#include <QPainter>

namespace ledgerly {

IconButton::IconButton(const QString& imageName, QSize size, qreal shadowRadius, QWidget* parent)
    : QAbstractButton(parent)
    , m_imageName(imageName)
    , m_icon(Images::icon(imageName))
    , m_size(size)
{
    setFixedSize(size);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 84)); // 33 % black
    shadow->setBlurRadius(shadowRadius);
    shadow->setOffset(0, 0);
    setGraphicsEffect(shadow);
}

void IconButton::setImageName(const QString& imageName)
{
    if (m_imageName == imageName)
        return;
    m_imageName = imageName;
    m_icon = Images::icon(imageName);
    update();
}

void IconButton::setLabel(const QString& label)
{
    setToolTip(label);
    setAccessibleName(label);
}

void IconButton::focusInEvent(QFocusEvent* event)
{
    // A focus ring only helps someone moving with the keyboard; a click needs none.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason ||
                      event->reason() == Qt::ShortcutFocusReason;
    QAbstractButton::focusInEvent(event);
}

void IconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        painter.setOpacity(0.6);

    const QRect frame = rect();
    if (!m_icon.isNull()) {
        m_icon.paint(&painter, frame, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    } else {
        QPen pen(palette().color(QPalette::WindowText), 1.5);
        painter.setPen(pen);
        painter.drawRoundedRect(QRectF(frame).adjusted(2, 2, -2, -2), 6, 6);
        const QString initial = (accessibleName().isEmpty() ? m_imageName : accessibleName()).left(1);
        painter.drawText(frame, Qt::AlignCenter, initial);
    }

    if (hasFocus() && m_keyboardFocus) {
        painter.setOpacity(1.0);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(frame).adjusted(1, 1, -1, -1), 6, 6);
    }
}

} // namespace ledgerly
