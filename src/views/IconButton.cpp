#include "views/IconButton.h"

#include <QFile>
#include <QFocusEvent>
#include <QGraphicsDropShadowEffect>
#include <QIcon>
#include <QLoggingCategory>
#include <QPainter>
#include <QSet>

namespace ledgerly {

namespace {

Q_LOGGING_CATEGORY(lcIconButton, "ledgerly.views.iconbutton")

void warnMissingOnce(const QString& path)
{
    static QSet<QString> reported;
    if (!reported.contains(path)) {
        reported.insert(path);
        qCWarning(lcIconButton) << "missing image" << path;
    }
}

} // namespace

IconButton::IconButton(const QString& imageName, QSize size, qreal shadowRadius, QWidget* parent)
    : QAbstractButton(parent)
    , m_imageName(imageName)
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

QString IconButton::imagePath(const QString& imageName)
{
    return QStringLiteral(":/images/%1.svg").arg(imageName);
}

void IconButton::setImageName(const QString& imageName)
{
    if (m_imageName == imageName)
        return;
    m_imageName = imageName;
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
    const QString path = imagePath(m_imageName);
    if (QFile::exists(path)) {
        QIcon(path).paint(&painter, frame, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    } else {
        warnMissingOnce(path);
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
