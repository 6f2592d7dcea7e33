#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QScrollArea;

namespace ledgerly {

class AlertContext;
class IconButton;

// Shows the alert context's message over the whole of its parent while there is one: the parent dimmed, a
// 500 x 200 panel with the text and a check-mark button that dismisses it. Escape and Return dismiss too.
// It follows the parent's size and stays above the parent's other children.
class AlertSheet final : public QWidget
{
    Q_OBJECT
public:
    AlertSheet(AlertContext* context, QWidget* parent);

    // The text shown, empty while hidden.
    QString shownText() const;

    static constexpr int panelWidth = 500;
    static constexpr int panelHeight = 200;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void sync();
    void placePanel();

    AlertContext* m_context;
    QWidget* m_panel;
    QScrollArea* m_scroll;
    QLabel* m_text;
    IconButton* m_dismiss;
    QPointer<QWidget> m_previousFocus;
};

} // namespace ledgerly
