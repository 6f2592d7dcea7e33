#pragma once

#include <QLineEdit>

namespace ledgerly {

// The text field of an entry. While it is not being edited, a text too long for it shows its start, cut with
// an ellipsis, and the whole text as tooltip (a plain field would show wherever its caret last was). A text
// just given by "Add" stays selected when clicked, so that typing replaces it. Its undo history is the
// editing's since it took the focus: older edits (what the row held before it was typed over, maybe long ago)
// are out of Ctrl+Z's reach, and without edits of its own it leaves Ctrl+Z and Ctrl+Shift+Z to the window.
// A paste of several lines keeps its line breaks as the given mark, so that they show.
class EntryField final : public QLineEdit
{
    Q_OBJECT
public:
    explicit EntryField(QWidget* parent = nullptr);

    // What line breaks of a paste become in the field.
    void setLineBreakMark(QChar mark) { m_lineBreakMark = mark; }

    // Takes the focus with the whole text selected; until the user edits or leaves, a click keeps it selected.
    void focusSelected();
    // The text does not fit in the field.
    bool isElided() const;
    // What the field shows: the whole text while edited or when it fits, else its start and an ellipsis.
    QString shownText() const;

Q_SIGNALS:
    // Fires after a paste of several lines went into the field.
    void linesPasted();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // Pastes the clipboard's text, its line breaks as the mark.
    void pasteLines();
    // Forgets the undo history: what follows is a new editing.
    void startEditing();
    QRect textRect() const;
    void updateToolTip();

    bool m_keepSelected = false;
    QChar m_lineBreakMark = QLatin1Char(' ');
};

} // namespace ledgerly
