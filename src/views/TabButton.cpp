#include "views/TabButton.h"

#include "views/Accessibility.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>

namespace ledgerly {

namespace {

constexpr int horizontalMargin = 4;
constexpr int verticalMargin = 2;

} // namespace

TabButton::TabButton(const QString& text, QWidget* parent)
    : QAbstractButton(parent)
{
    // First: setting the text may already ask for the accessible interface.
    Accessibility::setButtonRole(this, QAccessible::PageTab);
    setText(text);
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TabButton::setSelected(bool selected)
{
    if (isChecked() == selected)
        return;
    setChecked(selected);
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
    update();
}

QFont TabButton::textFont() const
{
    QFont face = font();
    face.setBold(isChecked());
    face.setUnderline(isChecked());
    return face;
}

QSize TabButton::sizeHint() const
{
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    return {metrics.horizontalAdvance(text()) + 2 * horizontalMargin, metrics.height() + 2 * verticalMargin};
}

void TabButton::focusInEvent(QFocusEvent* event)
{
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}

void TabButton::keyPressEvent(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Left && event->key() != Qt::Key_Right) {
        QAbstractButton::keyPressEvent(event);
        return;
    }
    const QList<TabButton*> tabs = parentWidget()->findChildren<TabButton*>(Qt::FindDirectChildrenOnly);
    const qsizetype next = tabs.indexOf(this) + (event->key() == Qt::Key_Right ? 1 : -1);
    if (next >= 0 && next < tabs.size()) {
        tabs.at(next)->setFocus(Qt::TabFocusReason);
        tabs.at(next)->click();
    }
    event->accept();
}

void TabButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        painter.setOpacity(0.6);
    painter.setFont(textFont());
    painter.setPen(palette().color(QPalette::WindowText));
    // From the left edge, so that the text does not move when it turns bold.
    painter.drawText(rect().adjusted(horizontalMargin, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (hasFocus() && m_keyboardFocus) {
        painter.setOpacity(1.0);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
    }
}

} // namespace ledgerly
