#pragma once

#include "views/Undoable.h"

#include <QList>
#include <QWidget>
#include <memory>

class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class QVariantAnimation;

namespace ledgerly {

class Announcer;
class ColourScheme;
class DayCalendar;
class DayStepper;
class DayTitleButton;
class DayCopier;
class SearchView;
class TaskList;
class IconButton;
class TaskStore;
class TaskView;

// The "Status" tab: the entries of the shown day, one row each, with a calendar and day steps to move to
// another day, the bin, a pull of the day's activity, and a copy of the day as text. The same view shows the bin.
class StatusView final : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool showBin READ showBin WRITE setShowBin NOTIFY showBinChanged)
public:
    StatusView(TaskStore* taskStore, ColourScheme* colourScheme, QWidget* parent = nullptr);
    ~StatusView() override;

    // Bin mode, owned by the root view and bound both ways: the bin button turns it on, the rows turn it off
    // when the bin becomes empty.
    bool showBin() const { return m_showBin; }
    void setShowBin(bool showBin);

    // The calendar popup is open.
    bool isCalendarShown() const;
    // The search across all days is shown instead of the day (Ctrl+F or the search button).
    bool isSearching() const { return m_searching; }
    void setSearching(bool searching);

    // Puts the keyboard focus in the day's list: at the end of the last entry's text, or on the add control of a
    // day without entries. The panel does so each time it opens.
    void focusList();

    // Shows whether a pull runs, and whether one can (a service connected, a Git folder chosen). The view
    // looks again whenever it is shown; call it when a source came or went while it stays in sight.
    void updatePulling();

Q_SIGNALS:
    // Fires when showBin changed, from either side.
    void showBinChanged(bool showBin);
    // Fires after a row binned, restored or deleted its entry, with the way back.
    void undoOffered(const ledgerly::Undoable& action);
    // Fires with a short note on what a button did that shows nowhere else ("Copied 5 entries").
    void noted(const QString& message);
    // Fires when the user added an entry: its row now lies where the pointer was.
    void entryAdded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void toggleCalendar();
    void markDaysWithEntries();
    void chooseDay(QDate date);
    void addEntry();
    // Adds an entry per text right after the entry at index of the shown list (after the last for -1); the
    // first new row takes the focus, its text selected to be typed over (or the caret at its end when not
    // selected), and typed replaces its text.
    void addEntries(qsizetype after, const QStringList& texts, const QString& typed = QString(), bool selected = true);
    void setUpKeys();
    // After a row's entry went to the bin or back: the focus goes to the next row's button (or the previous
    // row's, or the add control), not into a text where Ctrl+Z would be that text's; the list stays where it was.
    void focusAfterRowLeft(TaskView* left, Qt::FocusReason reason);
    // Offers to make an entry of each line of a paste of several lines.
    void offerLines(TaskView* row);
    void copyDay();
    void noteCopiedDay();
    void showCopyMenu(const QPoint& position);

    void refresh();
    void syncRows();
    void updateColours();
    void updateTabOrder();
    void updatePlaces();
    void keepFocusVisible();

    TaskStore* m_taskStore;
    ColourScheme* m_colourScheme;
    bool m_showBin = false;
    bool m_searching = false;

    QWidget* m_header;
    DayTitleButton* m_dayTitle;
    DayStepper* m_dayStepper;
    QLabel* m_binTitle;
    IconButton* m_searchButton;
    IconButton* m_binButton;
    IconButton* m_pullButton;
    QStackedWidget* m_body;
    QScrollArea* m_scrollArea;
    QVBoxLayout* m_rowsLayout;
    QWidget* m_addRow;
    IconButton* m_addButton;
    IconButton* m_unicornButton;
    SearchView* m_searchView;
    QWidget* m_bottomRow;
    IconButton* m_copyButton;
    QMenu* m_copyMenu;
    std::unique_ptr<DayCopier> m_copier;
    IconButton* m_sendButton;
    QFrame* m_calendarPopup;
    DayCalendar* m_calendar;
    QVariantAnimation* m_spin;
    QVariantAnimation* m_settle;
    QList<TaskView*> m_rows;
    Announcer* m_announcer;
    const TaskList* m_rowsList = nullptr; // the list the rows were made for; another is another day
    int m_pendingAdds = 0;                // entries the user added that have no row yet
    QString m_pendingTyped;               // what the user typed for the next new row
    bool m_pendingSelected = true;        // the next new row's text is selected when it takes the focus
    QMetaObject::Connection m_focusWatch;
};

} // namespace ledgerly
