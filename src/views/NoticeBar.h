#pragma once

#include "views/Undoable.h"

#include <QColor>
#include <QDateTime>
#include <QWidget>

class QLabel;
class QPushButton;

namespace ledgerly {

class Announcer;
class Clock;

// A short note at the foot of the popover ("Copied 5 entries"), or the news of an action with a button that
// takes it back ("Entry deleted — Undo"). It stays for a few seconds by the clock, longer while the pointer
// or the keyboard focus is on it; screen readers hear it as it comes. Undo is reached by Tab, or by Ctrl+Z
// while no text field claims it. A new notice, the popover hiding or the bar's time running out ends the chance.
// It lies over the bottom left corner of its parent, outside any layout.
class NoticeBar final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int shownMilliseconds = 6000;

    NoticeBar(const Clock& clock, QWidget* parent = nullptr);

    void showNote(const QString& message);
    void offer(Undoable action);
    // Hides the bar; the action shown, if any, stands.
    void dismiss();

    // What the bar says, and whether it offers Undo.
    QString message() const;
    bool canUndo() const { return static_cast<bool>(m_action.undo); }

    // Its own colours, apart from the body's it lies over.
    void setColours(const QColor& background, const QColor& text);

Q_SIGNALS:
    // Fires after an action was taken back.
    void undone();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void present(const QString& message, bool undoable);
    void place();
    void undo();
    void expireLater(const QDateTime& moment);

    const Clock* m_clock;
    QLabel* m_label;
    QPushButton* m_undoButton;
    Announcer* m_announcer;
    QColor m_background;
    Undoable m_action;
    int m_shown = 0; // counts presentations, so that an older deadline leaves a newer notice alone
};

} // namespace ledgerly
