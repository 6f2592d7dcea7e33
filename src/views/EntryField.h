#pragma once

#include <QLineEdit>

namespace ledgerly {

// The text field of an entry. While it is not being edited, a text too long for it shows its start, cut with
// an ellipsis, and the whole text as tooltip (a plain field would show wherever its caret last was). A text
// just given by "Add" stays selected when clicked, so that typing replaces it.
class EntryField final : public QLineEdit
{
    Q_OBJECT
public:
    explicit EntryField(QWidget* parent = nullptr);

    // Takes the focus with the whole text selected; until the user edits or leaves, a click keeps it selected.
    void focusSelected();
    // The text does not fit in the field.
    bool isElided() const;
    // What the field shows: the whole text while edited or when it fits, else its start and an ellipsis.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QRect textRect() const;
    void updateToolTip();

    bool m_keepSelected = false;
};

} // namespace ledgerly
