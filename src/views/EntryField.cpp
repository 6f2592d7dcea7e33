#include "views/EntryField.h"

#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace ledgerly {

namespace {

// Where QLineEdit draws its text inside the contents rectangle.
constexpr int horizontalMargin = 2;
constexpr int verticalMargin = 1;
// A tooltip is a few lines, not a page: longer texts are cut there too.
constexpr int toolTipLength = 2000;

} // namespace

EntryField::EntryField(QWidget* parent)
    : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, &EntryField::updateToolTip);
    connect(this, &QLineEdit::textEdited, this, [this] { m_keepSelected = false; });
}

void EntryField::focusSelected()
{
    setFocus(Qt::OtherFocusReason);
    selectAll();
    m_keepSelected = true;
}

bool EntryField::isElided() const
{
    return fontMetrics().horizontalAdvance(text()) > textRect().width();
}

QString EntryField::shownText() const
{
    if (hasFocus() || !isElided())
        return text();
    return fontMetrics().elidedText(text(), Qt::ElideRight, textRect().width());
}

QRect EntryField::textRect() const
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    return contents.marginsRemoved(textMargins())
        .adjusted(horizontalMargin, verticalMargin, -horizontalMargin, -verticalMargin);
}

void EntryField::paintEvent(QPaintEvent* event)
{
    if (hasFocus() || !isElided()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOptionFrame option;
    initStyleOption(&option);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    const Qt::Alignment alignment = QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter);
    painter.drawText(textRect(), int(alignment), shownText());
}

void EntryField::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    updateToolTip();
}

void EntryField::focusOutEvent(QFocusEvent* event)
{
    // Another window or a menu taking the focus for a while is not the user leaving the field.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        m_keepSelected = false;
    QLineEdit::focusOutEvent(event);
}

// While the new text is kept selected, a click (and the drag or double-click that may follow it) only
// confirms the selection.
void EntryField::mousePressEvent(QMouseEvent* event)
{
    if (m_keepSelected && event->button() == Qt::LeftButton) {
        selectAll();
        event->accept();
        return;
    }
    QLineEdit::mousePressEvent(event);
}

void EntryField::mouseMoveEvent(QMouseEvent* event)
{
    if (m_keepSelected) {
        event->accept();
        return;
    }
    QLineEdit::mouseMoveEvent(event);
}

void EntryField::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_keepSelected) {
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void EntryField::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (m_keepSelected) {
        event->accept();
        return;
    }
    QLineEdit::mouseDoubleClickEvent(event);
}

void EntryField::updateToolTip()
{
    if (!isElided()) {
        setToolTip(QString());
        return;
    }
    QString whole = text();
    if (whole.size() > toolTipLength) {
        qsizetype cut = toolTipLength - 1;
        if (whole.at(cut - 1).isHighSurrogate())
            --cut; // never half a character
        whole = whole.left(cut) + QStringLiteral("\u2026");
    }
    // Rich text, so that the tooltip wraps instead of running off the screen.
    setToolTip(QStringLiteral("<p style=\"white-space: pre-wrap\">%1</p>").arg(whole.toHtmlEscaped()));
}

} // namespace ledgerly
