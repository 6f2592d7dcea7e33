#pragma once

#include "journal/Task.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace ledgerly {

class ColourScheme;
class IconButton;
class TaskStore;

// One entry of the day view. Outside the bin: the entry's text in an editable field and a button that moves
// it to the bin. In the bin: the text, read-only, with buttons to restore the entry or delete it for good.
// The row hides itself (taking no space) while its entry does not belong to the mode the day view is in.
class TaskView final : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool showBin READ showBin WRITE setShowBin NOTIFY showBinChanged)
public:
    TaskView(Task* task, TaskStore* taskStore, ColourScheme* colourScheme, QWidget* parent = nullptr);

    // The entry shown; null once the record has been deleted.
    Task* task() const { return m_task; }

    // Bin mode of the day view, shared with it both ways: a row leaves the bin when its last entry goes.
    bool showBin() const { return m_showBin; }
    void setShowBin(bool showBin);

    // The row's controls that take keyboard focus, in reading order (for the day view's tab order).
    QList<QWidget*> focusChain() const;

Q_SIGNALS:
    // Fires when showBin changed, from either side.
    void showBinChanged(bool showBin);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void moveToBin();
    void restore();
    void deleteForGood();
    void leaveBinIfEmpty();

    void updateFromTask();
    void updateVisibility();
    void updateColours();

    QPointer<Task> m_task;
    TaskStore* m_taskStore;
    ColourScheme* m_colourScheme;
    bool m_showBin = false;
    bool m_deleting = false; // the entry is on its way out of the list; never show it again

    QLineEdit* m_textField;
    QLabel* m_textLabel;
    IconButton* m_binButton;
    IconButton* m_restoreButton;
    IconButton* m_deleteButton;
};

} // namespace ledgerly
