#include "journal/TaskReport.h"

#include "journal/DayRange.h"
#include "journal/Task.h"
#include "journal/TaskList.h"
#include "journal/TaskStore.h"

#include <QLocale>

namespace ledgerly {

ReportDay TaskReport::ofList(const TaskList& list, QDate date, const QString& title)
{
    ReportDay day{date, title, {}};
    for (const Task* task : list.items())
        day.entries.append(ReportEntry{task->text(), task->label(), task->binned(), task->origin()});
    return day;
}

QList<ReportDay> TaskReport::weekOf(TaskStore& store, Qt::DayOfWeek firstDayOfWeek)
{
    const DayRange week = DayRange::week(store.date().date(), firstDayOfWeek);
    QList<ReportDay> days;
    for (QDate date = week.first(); date <= week.last(); date = date.addDays(1)) {
        const DayKey day(date);
        days.append(ofList(*store.taskListOf(day), date, QLocale().toString(date, QLocale::LongFormat)));
    }
    return days;
}

} // namespace ledgerly
