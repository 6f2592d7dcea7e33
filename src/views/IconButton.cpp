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
    if (size.isEmpty())
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    else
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

void IconButton::setRotation(qreal degrees)
{
    if (qFuzzyCompare(m_rotation, degrees))
        return;
    m_rotation = degrees;
    update();
}

QSize IconButton::sizeHint() const
{
    return m_size.isEmpty() ? QSize(160, 160) : m_size;
}

QSize IconButton::minimumSizeHint() const
{
    return m_size.isEmpty() ? QSize(32, 32) : m_size;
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
        if (m_rotation != 0) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.translate(QRectF(frame).center());
            painter.rotate(m_rotation);
            painter.translate(-QRectF(frame).center());
        }
        m_icon.paint(&painter, frame, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    } else {
        QPen pen(palette().color(QPalette::WindowText), 1.5);
        painter.setPen(pen);
        painter.drawRoundedRect(QRectF(frame).adjusted(2, 2, -2, -2), 6, 6);
        const QString initial = (accessibleName().isEmpty() ? m_imageName : accessibleName()).left(1);
        painter.drawText(frame, Qt::AlignCenter, initial);
    }

    if (hasFocus() && m_keyboardFocus) {
        painter.resetTransform();
        painter.setOpacity(1.0);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(frame).adjusted(1, 1, -1, -1), 6, 6);
    }
}

} // namespace ledgerly
