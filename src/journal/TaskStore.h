#pragma once

#include "journal/DayKey.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>

namespace ledgerly {

class EntryContext;
class PullSourceList;
class Task;
class TaskList;

// Which day the popover shows, that day's list, the lists of every day shown so far, and whether a pull runs.
// Each day is fetched from the store once per run; coming back to a day reuses its list.
class TaskStore final : public QObject
{
    Q_OBJECT
public:
    // Shows firstDay at once (which may start a pull). Each pull asks the sources that sources lists at that
    // moment. Neither is owned.
    TaskStore(EntryContext* context, PullSourceList* sources, DayKey firstDay, QObject* parent = nullptr);
    ~TaskStore() override;

    DayKey date() const { return m_date; }
    TaskList* taskList() const { return m_taskList; }
    bool isPulling() const { return m_isPulling; }
    EntryContext* context() const { return m_context; }

    // "Today", "Yesterday", or the shown date in the long format of the user's locale.
    QString dayTitle() const;
    // The saved entries of day, oldest first; empty (and a line on standard output) when the store fails.
    QList<Task*> fetchTasks(const DayKey& day);
    // Shows day, loading its list on first use, and starts an unforced pull.
    void changeDate(const DayKey& day);
    // Pulls the shown day's activity from every source at once, into that day's list. Unforced, it does
    // nothing while "Active Pull" is off. Returns before any source answers; the failures of one pull, and
    // what its sources left out, are reported together by pullFailed. isPulling stays true for at least a second.
    void pull(bool force);

    // Tells everything that observes the store to redraw (after a change the lists do not announce).
    void sendChangeNotice();

Q_SIGNALS:
    // Fires when the shown day changes.
    void dateChanged();
    // Fires when the shown list is replaced by another day's.
    void taskListChanged();
    // Fires when a pull starts or ends.
    void isPullingChanged();
    // Fires once after a pull in which sources failed or left something out, with their messages one per line.
    void pullFailed(const QString& message);
    // Fires after anything the views show may have changed: the day, its list, its entries, the pull state.
    void changed();

private:
    void pullStarted();
    void pullFinished();

    EntryContext* m_context;
    PullSourceList* m_sources;
    QHash<DayKey, TaskList*> m_taskListByDate; // owned as children of this store
    DayKey m_date;
    TaskList* m_taskList = nullptr;
    bool m_isPulling = false;
    int m_runningPulls = 0;
    QMetaObject::Connection m_taskListObserver;
};

} // namespace ledgerly
