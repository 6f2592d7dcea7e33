#pragma once

#include "journal/Task.h"
#include "views/Undoable.h"

#include <QPointer>
#include <QWidget>

class QLabel;

namespace ledgerly {

class ColourScheme;
class EntryField;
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

    // Where the row stands among the rows shown (from 1), and whether another of them has the same text: screen
    // readers hear the controls named after it, so that rows can be told apart.
    void setPlace(int position, int count, bool textShared);
    // Puts the keyboard focus in the entry's field with its text selected, so typing replaces it.
    void focusText();
    // Puts the keyboard focus at the end of the entry's text, so typing goes on from there.
    void focusTextEnd();
    // Types text into the field where its caret is, as the keyboard would.
    void typeText(const QString& text);
    // Puts the keyboard focus on the row's button of its mode (bin, or restore in the bin).
    void focusButton(Qt::FocusReason reason);

    // The lines of a text that hold something, each without the list mark a copied list starts it with.
    static QStringList linesOf(const QString& text);

Q_SIGNALS:
    // Fires when showBin changed, from either side.
    void showBinChanged(bool showBin);
    // Fires when the entry's text changed, from the field or from the record.
    void textChanged();
    // Fires after the row's buttons binned, restored or deleted the entry, with the way back.
    void undoOffered(const ledgerly::Undoable& action);
    // Fires when Enter in the field asks for a new entry below this one.
    void nextEntryRequested();
    // Fires after the row's button sent the entry to the bin or back from it, so that the row leaves the view;
    // reason says whether the keyboard pressed it.
    void entryLeft(Qt::FocusReason reason);
    // Fires after a paste of several lines went into the field (as one entry).
    void linesPasted();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void moveToBin();
    void restore();
    void deleteForGood();
    void leaveBinIfEmpty();
    void storeText(const QString& text);
    // Sets the entry's binned flag back to binned, should it still be there.
    Undoable undoingBinnedFlag(const QString& message, bool binned) const;

    void updateFromTask();
    void updateVisibility();
    void updateColours();
    void updateNames();

    QPointer<Task> m_task;
    TaskStore* m_taskStore;
    ColourScheme* m_colourScheme;
    bool m_showBin = false;
    bool m_deleting = false;      // the entry is on its way out of the list; never show it again
    bool m_showingRecord = false; // the field is being set from the record, not edited
    QString m_shownText;
    int m_position = 1;
    int m_count = 1;
    bool m_textShared = false;

    EntryField* m_textField;
    QLabel* m_textLabel;
    IconButton* m_binButton;
    IconButton* m_restoreButton;
    IconButton* m_deleteButton;
};

} // namespace ledgerly
