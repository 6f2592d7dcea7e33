#pragma once

#include <QColor>
#include <QWidget>

class QToolButton;

namespace ledgerly {

class TaskStore;

// Previous day, next day and today, beside the day's title; also Alt+Left, Alt+Right and Alt+Home anywhere in
// its window while it is shown. Never steps past today: the next-day button rests on today, as does "Today".
class DayStepper final : public QWidget
{
    Q_OBJECT
public:
    explicit DayStepper(TaskStore* taskStore, QWidget* parent = nullptr);

    void showPreviousDay();
    void showNextDay();
    void showToday();

    // The buttons in reading order, for the view's tab chain.
    QList<QWidget*> focusChain() const;

    // The colour of the arrows and the text, and of the ring around the button the keyboard focused.
    void setColours(const QColor& text, const QColor& focusRing);

private:
    void updateButtons();

    TaskStore* m_taskStore;
    QToolButton* m_previous;
    QToolButton* m_next;
    QToolButton* m_today;
};

} // namespace ledgerly
