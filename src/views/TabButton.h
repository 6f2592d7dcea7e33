#pragma once

#include <QAbstractButton>

namespace ledgerly {

// A tab of the popover's header drawn as plain text: underlined and bold while its tab is the selected one.
// Its parent should be exposed as a page tab list (Accessibility::setRole).
// Its width is that of the bold text, so selecting a tab never shifts its neighbours.
class TabButton final : public QAbstractButton
{
    Q_OBJECT
public:
    explicit TabButton(const QString& text, QWidget* parent = nullptr);

    // Screen readers see a page tab, selected or not, whose action is a click; only setSelected changes the
    // selection, never the click itself.
    bool isSelected() const { return isChecked(); }
    void setSelected(bool selected);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}
    void focusInEvent(QFocusEvent* event) override;
    // Left and Right move to the neighbouring tab and select it, as in any tab list.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QFont textFont() const;

    bool m_keyboardFocus = false;
};

} // namespace ledgerly
