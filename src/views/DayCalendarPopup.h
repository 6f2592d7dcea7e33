#pragma once

#include <QDate>
#include <QFrame>

namespace ledgerly {

class DayCalendar;
class TaskStore;

// The calendar that drops from the day's title: it opens on the shown day's month with the days that hold entries
// marked, and choosing a day up to today shows that day and closes it.
class DayCalendarPopup final : public QFrame
{
    Q_OBJECT
public:
    DayCalendarPopup(TaskStore* taskStore, QWidget* parent);

    // Opens under anchor (kept on its screen), or closes when open.
    void toggle(const QWidget* anchor);
    // The days in the header's colours: background under the month bar, text for the days.
    void setColours(const QColor& background, const QColor& text);

private:
    void markDaysWithEntries();
    void chooseDay(QDate date);

    TaskStore* m_taskStore;
    DayCalendar* m_calendar;
};

} // namespace ledgerly
