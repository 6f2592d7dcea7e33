#pragma once

#include <QAbstractButton>

namespace ledgerly {

// A tab of the popover's header drawn as plain text: underlined and bold while its tab is the selected one.
// Its width is that of the bold text, so selecting a tab never shifts its neighbours.
class TabButton final : public QAbstractButton
{
    Q_OBJECT
public:
    explicit TabButton(const QString& text, QWidget* parent = nullptr);

    // Selected is shown as checked to screen readers; only setSelected changes it, never a click.
    bool isSelected() const { return isChecked(); }
    void setSelected(bool selected);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}
    void focusInEvent(QFocusEvent* event) override;

private:
    QFont textFont() const;

    bool m_keyboardFocus = false;
};

} // namespace ledgerly
