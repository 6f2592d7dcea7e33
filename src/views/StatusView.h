#pragma once

#include "views/Undoable.h"

#include <QWidget>

class QStackedWidget;

namespace ledgerly {

class ColourScheme;
class DayRows;
class IconButton;
class SearchView;
class StatusFooter;
class StatusHeader;
class TaskStore;

// The "Status" tab: the entries of the shown day, one row each, with a calendar and day steps to move to
// another day, the bin, a pull of the day's activity, and a copy of the day as text. The same view shows the bin.
// It puts together the header (StatusHeader), the day's rows (DayRows) or the search, and the footer (StatusFooter).
class StatusView final : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool showBin READ showBin WRITE setShowBin NOTIFY showBinChanged)
public:
    StatusView(TaskStore* taskStore, ColourScheme* colourScheme, QWidget* parent = nullptr);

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

    // The bottom row, whose "Send day" the root view serves.
    StatusFooter* footer() const { return m_footer; }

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
    void showEvent(QShowEvent* event) override;

private:
    void addEntry();
    void setUpKeys();
    // The add button of the empty day, or the one under the rows.
    QWidget* addControl() const;
    void refresh();
    void updateColours();
    void updateTabOrder();

    TaskStore* m_taskStore;
    ColourScheme* m_colourScheme;
    bool m_showBin = false;
    bool m_searching = false;

    StatusHeader* m_header;
    QStackedWidget* m_body;
    DayRows* m_rows;
    IconButton* m_unicornButton;
    SearchView* m_searchView;
    StatusFooter* m_footer;
};

} // namespace ledgerly
