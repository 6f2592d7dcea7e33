#pragma once

#include <QRect>
#include <QSize>
#include <QWidget>

namespace ledgerly {

// The panel that opens from the tray icon: a frameless 600 x 500 window holding Ledgerly's whole interface,
// placed under the icon (or at the cursor) and always inside the screen.
class Popover final : public QWidget
{
    Q_OBJECT
public:
    static constexpr QSize ContentSize{600, 500};

    explicit Popover(QWidget* parent = nullptr);

    // Takes over content and fills the popover with it.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }

    // Shows the popover next to the tray icon's geometry; an invalid geometry means "at the cursor".
    void showRelativeTo(const QRect& iconGeometry);

Q_SIGNALS:
    // Fires when the user presses Escape in the popover: it closes like a click elsewhere.
    void closeRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* m_content = nullptr;
};

} // namespace ledgerly
