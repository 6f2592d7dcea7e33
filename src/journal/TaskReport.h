#pragma once

#include "journal/ReportDay.h"

#include <QList>
#include <Qt>

namespace ledgerly {

class TaskList;
class TaskStore;

// Report days made from the day lists in memory, with their unsaved edits: what the copy actions copy.
class TaskReport final
{
public:
    // The entries of list, in list order, under title.
    static ReportDay ofList(const TaskList& list, QDate date, const QString& title);
    // The week (from firstDayOfWeek) that holds the store's shown day, oldest day first, each titled with its
    // date in the locale's long form: a week is pasted elsewhere, where "Yesterday" would name another day.
    static QList<ReportDay> weekOf(TaskStore& store, Qt::DayOfWeek firstDayOfWeek);
};

} // namespace ledgerly
