#pragma once

#include "core/CancellationToken.h"
#include "core/Future.h"
#include "core/Result.h"
#include "journal/DayKey.h"
#include "journal/EntrySearch.h"
#include "journal/EventData.h"
#include "journal/PullSource.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <memory>

namespace ledgerly {

class Clock;
class EntryContext;
class PullSourceList;
class Task;
class TaskList;

// Which day the popover shows, that day's list, the lists of other days while they are needed, and whether a pull
// runs. Showing another day frees the lists of days not shown, without unsaved changes and not being pulled, so
// that stepping through years of days keeps memory flat; coming back to such a day reads it again.
class TaskStore final : public QObject
{
    Q_OBJECT
public:
    // Shows firstDay at once (which may start a pull). Each pull asks the sources that sources lists at that
    // moment. clock says what today is and times the pull's minimum duration. None is owned.
    TaskStore(EntryContext* context, PullSourceList* sources, const Clock& clock, DayKey firstDay,
              QObject* parent = nullptr);
    ~TaskStore() override;

    DayKey date() const { return m_date; }
    TaskList* taskList() const { return m_taskList; }
    bool isPulling() const { return m_isPulling; }
    EntryContext* context() const { return m_context; }
    const Clock& clock() const { return *m_clock; }
    // Whether a pull would ask any source now.
    bool hasPullSources() const;
    // Today by the store's clock.
    DayKey today() const;

    // "Today", "Yesterday", or the shown date in the long format of the user's locale.
    QString dayTitle() const;
    // The same for any day.
    QString titleOf(const DayKey& day) const;
    // The list of day, loaded on first use like a shown day's, without showing it.
    TaskList* taskListOf(const DayKey& day);
    // The saved entries of day, oldest first; empty (and a line on standard output) when the store fails.
    QList<Task*> fetchTasks(const DayKey& day);
    // The days from first to last that hold entries, in one look at the store however many entries they hold.
    Result<QSet<DayKey>> daysWithEntries(const DayKey& first, const DayKey& last) const;
    // At most limit entries of any day that input finds, as they stand in memory (EntrySearch::find).
    Result<QList<SearchHit>> search(const QString& input, int limit);

    // Turns events into new entries of list (TaskList::add).
    void addEntries(TaskList* list, QList<EventData> events);
    // Deletes tasks from the store and from list (TaskList::remove).
    void removeEntries(TaskList* list, QList<Task*> tasks);
    // Takes back the deletion of task into list at index (TaskList::reinstate).
    void reinstateEntry(TaskList* list, Task* task, qsizetype index);

    // Shows day, loading its list on first use, and starts an unforced pull.
    void changeDate(const DayKey& day);
    // Pulls the shown day's activity from every source at once, into that day's list. Unforced, it does
    // nothing while "Active Pull" is off. Returns before any source answers; the failures of one pull, and
    // what its sources left out, are reported together by pullFailed. isPulling stays true for at least a second
    // by the clock.
    void pull(bool force);
    // Stops listening to the running pulls: what they bring later is dropped, isPulling goes down at once.
    // The sources end their own work (Integration::cancelPulls).
    void cancelPulls();

    // Reads the lists of days again after another writer (the sync) changed their entries in the file.
    void rereadDays(const QSet<DayKey>& days);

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
    // pulled, telling its source on the GUI thread when it ended and how.
    Future<PulledDay> reportingEnd(const QString& sourceName, Future<PulledDay> pulled);
    void pullStarted();
    void pullFinished();
    // Frees the lists that are not shown, have no unsaved changes and no pull running.
    void releaseHiddenLists();

    EntryContext* m_context;
    std::unique_ptr<EntrySearch> m_search; // made on the first search; its statement stays prepared
    PullSourceList* m_sources;
    const Clock* m_clock;
    // The pulls started since the last cancelPulls(); each pull keeps a copy.
    CancellationToken m_pulls;
    QHash<DayKey, TaskList*> m_taskListByDate; // owned as children of this store
    QHash<const TaskList*, int> m_pullsByList; // pulls whose activity has yet to join the list
    DayKey m_date;
    TaskList* m_taskList = nullptr;
    bool m_isPulling = false;
    bool m_fetchFailed = false; // the last fetch from the store failed
    int m_runningPulls = 0;
    QMetaObject::Connection m_taskListObserver;
};

} // namespace ledgerly
