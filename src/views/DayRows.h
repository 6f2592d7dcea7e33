#pragma once

#include "views/Undoable.h"

#include <QList>
#include <QScrollArea>

class QVBoxLayout;

namespace ledgerly {

class ColourScheme;
class IconButton;
class Task;
class TaskList;
class TaskStore;
class TaskView;

// The rows of the shown day, one per entry in the list's order, and the add button under them. The rows follow
// the list: made for entries that came, gone with entries that left, kept otherwise so a field being typed in
// keeps its focus. The row with the keyboard focus stays in sight.
class DayRows final : public QScrollArea
{
    Q_OBJECT
public:
    DayRows(TaskStore* taskStore, ColourScheme* colourScheme, QWidget* parent);
    ~DayRows() override;

    // Makes the rows match the shown list again.
    void sync();
    // Shows the binned entries instead of the others, and no add button.
    void setShowBin(bool showBin);

    // Adds an entry per text right after the entry at index of the shown list (after the last for -1); the
    // first new row takes the focus, its text selected to be typed over (or the caret at its end when not
    // selected), and typed replaces its text.
    void addEntries(qsizetype after, const QStringList& texts, const QString& typed = QString(), bool selected = true);
    // Entries the user added have no row yet: what is typed meanwhile belongs to the first of them.
    bool isAwaitingRows() const { return m_pendingAdds > 0; }
    void appendTyped(const QString& typed) { m_pendingTyped += typed; }

    // Puts the focus at the end of the last unbinned entry's text; false when there is none.
    bool focusLastEntry();
    IconButton* addButton() const { return m_addButton; }
    // The rows' controls top to bottom, then the add button.
    QList<QWidget*> focusChain() const;
    // The scroll bar's handle.
    void setHandleColour(const QColor& colour);

Q_SIGNALS:
    // A row turned bin mode off (the bin became empty).
    void showBinChanged(bool showBin);
    // A row binned, restored or deleted its entry, or offers to split a paste, with the way back.
    void undoOffered(const ledgerly::Undoable& action);
    // The last row in sight left while it had the focus: the focus goes elsewhere.
    void lastRowLeft(Qt::FocusReason reason);
    // Something screen readers should hear ("2 entries added").
    void announced(const QString& message);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TaskView* makeRow(Task* task);
    // After a row's entry went to the bin or back: the focus goes to the next row's button (or the previous
    // row's), not into a text where Ctrl+Z would be that text's; the list stays where it was.
    void focusAfterRowLeft(TaskView* left, Qt::FocusReason reason);
    // Offers to make an entry of each line of a paste of several lines.
    void offerLines(TaskView* row);
    void updatePlaces();
    void keepFocusVisible();

    TaskStore* m_taskStore;
    ColourScheme* m_colourScheme;
    bool m_showBin = false;
    QVBoxLayout* m_rowsLayout;
    QWidget* m_addRow;
    IconButton* m_addButton;
    QList<TaskView*> m_rows;
    const TaskList* m_rowsList = nullptr; // the list the rows were made for; another is another day
    int m_pendingAdds = 0;                // entries the user added that have no row yet
    QString m_pendingTyped;               // what the user typed for the next new row
    bool m_pendingSelected = true;        // the next new row's text is selected when it takes the focus
    QMetaObject::Connection m_focusWatch;
};

} // namespace ledgerly
