#pragma once

#include <QColor>
#include <QRect>
#include <QSize>
#include <QWidget>

class QLabel;
class QMouseEvent;

namespace ledgerly {

class ColourScheme;

// The panel that opens from the tray icon: a frameless 600 x 500 window holding Ledgerly's whole interface,
// placed under the icon (or at the cursor) and always inside the screen, with a 1 px edge so that it stands out
// from a light background, and no place in taskbars, pagers or Alt+Tab. Without a tray it is an ordinary window
// instead, with a line that says why.
class Popover final : public QWidget
{
    Q_OBJECT
public:
    static constexpr QSize ContentSize{600, 500};

    enum class Mode
    {
        Popover, // frameless, under the tray icon, closes when Ledgerly loses activation
        Window   // titled, in the task switcher, closing it hides it
    };

    explicit Popover(QWidget* parent = nullptr);

    // Takes over content and fills the popover with it.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }

    // Changes the window's kind; hides it.
    void setMode(Mode mode);
    Mode mode() const { return m_mode; }

    // Shows the popover next to the tray icon's geometry; an invalid geometry means "at the cursor". Where the
    // platform tells no screen (or places windows itself, as Wayland does) it goes where the platform puts it.
    void showRelativeTo(const QRect& iconGeometry);
    // Shows the window mode's window, or brings it to the front.
    void showAsWindow();

    // The colour of the popover's edge (the window mode has the window manager's frame instead).
    void setEdgeColour(const QColor& colour);
    QColor edgeColour() const { return m_edgeColour; }
    // The edge in the darkest of the scheme's colours, now and after each change of the scheme, so that the panel
    // stands out from a light desktop.
    void followScheme(const ColourScheme& scheme);

    // A click anywhere in the popover ends text editing; the click itself goes on as usual (true).
    bool endEditing(QMouseEvent* click);

Q_SIGNALS:
    // Fires when the user closes the window: it closes like a click elsewhere.
    void closeRequested();
    // Fires when Escape reaches the popover (nothing inside took it): it ends what runs, or closes the popover.
    void escapePressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_content = nullptr;
    QLabel* m_noTrayNotice = nullptr;
    Mode m_mode = Mode::Popover;
    QColor m_edgeColour{Qt::black};
};

} // namespace ledgerly
