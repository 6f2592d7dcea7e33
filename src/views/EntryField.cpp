#include "views/EntryField.h"

#include <QClipboard>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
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
    // Line breaks that came another way than the paste keys (the context menu's Paste, the middle button, a drop,
    // an assistive tool) are shown as marks too.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
            return;
        QString marked = text;
        marked.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        marked.replace(QLatin1Char('\n'), m_lineBreakMark);
        const int caret = cursorPosition();
        setText(marked);
        setCursorPosition(caret);
        Q_EMIT linesPasted();
    });
}

bool EntryField::event(QEvent* event)
{
    // A field claims its undo keys before any shortcut sees them; without edits of its own it has nothing to take
    // back, and the keys go to the window (the notice bar's Undo) instead.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->matches(QKeySequence::Undo) && !isUndoAvailable()) ||
            (key->matches(QKeySequence::Redo) && !isRedoAvailable())) {
            event->ignore();
            return true;
        }
    }
    return QLineEdit::event(event);
}

void EntryField::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Paste) && !isReadOnly()) {
        pasteLines();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void EntryField::pasteLines()
{
    QString text = QGuiApplication::clipboard()->text();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // The line break that ends a copied line is no line of its own.
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    const bool lines = text.contains(QLatin1Char('\n'));
    text.replace(QLatin1Char('\n'), m_lineBreakMark);
    insert(text);
    if (lines)
        Q_EMIT linesPasted();
}

void EntryField::startEditing()
{
    if (!isUndoAvailable() && !isRedoAvailable())
        return;
    // Setting the text anew is the only way QLineEdit has to forget its history; the text stays as it is.
    const int caret = cursorPosition();
    const bool changed = isModified();
    const QSignalBlocker quiet(this);
    setText(text());
    setCursorPosition(caret);
    setModified(changed);
}

void EntryField::focusInEvent(QFocusEvent* event)
{
    // Coming back from another window or a menu goes on with the same editing.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        startEditing();
    QLineEdit::focusInEvent(event);
}

void EntryField::hideEvent(QHideEvent* event)
{
    // The panel closed or the row went: the next editing starts afresh.
    startEditing();
    QLineEdit::hideEvent(event);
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
