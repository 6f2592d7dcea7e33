#include "app/Popover.h"

#include "app/PopoverPlacement.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

namespace ledgerly {

Popover::Popover(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("popover"));
    setWindowTitle(tr("Ledgerly"));
    setFixedSize(ContentSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void Popover::setContent(QWidget* content)
{
    if (m_content)
        m_content->deleteLater();
    m_content = content;
    layout()->addWidget(content);
}

void Popover::showRelativeTo(const QRect& iconGeometry)
{
    const QPoint cursor = QCursor::pos();
    const bool iconKnown = iconGeometry.isValid() && !iconGeometry.isEmpty();
    QScreen* screen = QGuiApplication::screenAt(iconKnown ? iconGeometry.center() : cursor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(), ContentSize);
    setGeometry(popoverGeometry(ContentSize, iconGeometry, cursor, available));
    show();
    raise();
    activateWindow();
}

void Popover::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        Q_EMIT closeRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace ledgerly
