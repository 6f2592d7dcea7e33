#pragma once

#include <QPushButton>

namespace ledgerly {

// The day's title, which opens the calendar: a flat button whose text is followed by a small downward chevron,
// so that it reads as something that opens rather than as a plain heading. Where the whole title does not fit,
// its font shrinks a little, and then the title is cut after its last whole word that fits ("Thursday,
// 10 December…"), never inside a word. It wears no bezel, and a focus ring only when the keyboard brought the focus.
class DayTitleButton final : public QPushButton
{
    Q_OBJECT
public:
    explicit DayTitleButton(QWidget* parent = nullptr);

    // The whole title; what the button shows is what fits of it.
    QString title() const { return m_title; }
    void setTitle(const QString& title);

    // The title's text colour and that of the ring it wears while the keyboard gave it the focus.
    void setColours(const QColor& text, const QColor& ring);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Shows what fits of the title in the button's width.
    void fit();
    int textWidth(const QFont& font, const QString& text) const;
    void setKeyboardFocus(bool keyboard);

    QString m_title;
    QFont m_fullFont; // the font the title has when it fits
    bool m_fitting = false;
};

} // namespace ledgerly
