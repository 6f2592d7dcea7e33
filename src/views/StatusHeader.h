#pragma once

#include <QList>
#include <QWidget>

class QLabel;

namespace ledgerly {

class DayCalendarPopup;
class DayStepper;
class DayTitleButton;
class IconButton;
class PullButton;
class TaskStore;

// The status view's header: the day's title, which opens the calendar, and the day steps; or the bin's title in
// bin mode; then the search, bin and pull buttons at the trailing edge.
class StatusHeader final : public QWidget
{
    Q_OBJECT
public:
    StatusHeader(TaskStore* taskStore, QWidget* parent);

    // Shows the shown day's title, or the bin's (bin mode), with binned entries in the bin.
    void refresh(bool showBin, int binned);
    void setColours(const QColor& text, const QColor& background, const QColor& ring);
    // See PullButton::updatePulling.
    void updatePulling();
    bool isCalendarShown() const;
    // The header's controls in reading order.
    QList<QWidget*> focusChain() const;

Q_SIGNALS:
    void searchClicked();
    void binClicked();

private:
    TaskStore* m_taskStore;
    DayTitleButton* m_dayTitle;
    QLabel* m_binTitle;
    DayStepper* m_dayStepper;
    IconButton* m_searchButton;
    IconButton* m_binButton;
    PullButton* m_pullButton;
    DayCalendarPopup* m_calendarPopup;
};

} // namespace ledgerly
