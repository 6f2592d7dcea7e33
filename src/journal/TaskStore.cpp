#include "journal/TaskStore.h"

#include "core/Clock.h"
#include "core/GuiThread.h"
#include "journal/EntryContext.h"
#include "journal/PullSource.h"
#include "journal/TaskList.h"
#include "platform/Settings.h"

#include <QLocale>
#include <QMutex>
#include <QPointer>
#include <QStringList>
#include <QTextStream>
#include <memory>
#include <utility>

namespace ledgerly {

namespace {

// How long the pull button shows a pull at the least, so that a quick one is still seen.
constexpr std::chrono::milliseconds MinimumPullDuration{1000};

// The lines for the alert of one pull, in the order they arrive: failures, and what the sources left out.
// Integrations report on threads of their own.
class PullMessages
{
public:
    void append(const QStringList& lines)
    {
        QMutexLocker lock(&m_mutex);
        m_lines << lines;
    }
    QStringList lines()
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }

private:
    QMutex m_mutex;
    QStringList m_lines;
};

} // namespace

TaskStore::TaskStore(EntryContext* context, PullSourceList* sources, const Clock& clock, DayKey firstDay,
                     QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_sources(sources)
    , m_clock(&clock)
    , m_date(DayKey::today(clock))
    , m_taskList(new TaskList({}, this))
{
    // Queued: the save that kept them is still running.
    connect(context, &EntryContext::keptBeside, this, &TaskStore::rereadDays, Qt::QueuedConnection);
    changeDate(firstDay);
}

TaskStore::~TaskStore() = default;

bool TaskStore::hasPullSources() const
{
    return m_sources && !m_sources->pullSources().isEmpty();
}

DayKey TaskStore::today() const
{
    return DayKey::today(*m_clock);
}

QString TaskStore::dayTitle() const
{
    return titleOf(m_date);
}

Result<QSet<DayKey>> TaskStore::daysWithEntries(const DayKey& first, const DayKey& last) const
{
    if (!m_context)
        return QSet<DayKey>();
    return m_context->daysWithEntries(first, last);
}

Result<QList<SearchHit>> TaskStore::search(const QString& input, int limit)
{
    if (!m_search)
        m_search = std::make_unique<EntrySearch>(m_context->connectionName());
    return m_search->find(input, limit, m_context);
}

void TaskStore::addEntries(TaskList* list, QList<EventData> events)
{
    list->add(std::move(events), m_context);
}

void TaskStore::removeEntries(TaskList* list, QList<Task*> tasks)
{
    list->remove(std::move(tasks), m_context);
}

void TaskStore::reinstateEntry(TaskList* list, Task* task, qsizetype index)
{
    list->reinstate(task, index, m_context);
}

QString TaskStore::titleOf(const DayKey& day) const
{
    if (day == today())
        return tr("Today");
    if (day == yesterdayStart(*m_clock))
        return tr("Yesterday");
    return QLocale().toString(day.date(), QLocale::LongFormat);
}

TaskList* TaskStore::taskListOf(const DayKey& day)
{
    TaskList* list = m_taskListByDate.value(day);
    if (!list) {
        list = new TaskList(fetchTasks(day), this);
        m_taskListByDate.insert(day, list);
    }
    return list;
}

QList<Task*> TaskStore::fetchTasks(const DayKey& day)
{
    Result<QList<Task*>> tasks = m_context->fetchTasks(day);
    m_fetchFailed = tasks.isFailure();
    if (tasks.isFailure()) {
        QTextStream(stdout) << "failed to fetch items!\n";
        return {};
    }
    return std::move(tasks).value();
}

void TaskStore::changeDate(const DayKey& day)
{
    const bool dayChanged = m_date != day;
    m_date = day;

    TaskList* list = taskListOf(day);
    const bool listChanged = m_taskList != list;
    m_taskList = list;

    disconnect(m_taskListObserver);
    m_taskListObserver = connect(list, &TaskList::changed, this, &TaskStore::changed);

    if (dayChanged)
        Q_EMIT dateChanged();
    if (listChanged)
        Q_EMIT taskListChanged();
    Q_EMIT changed();
    if (listChanged)
        releaseHiddenLists();

    pull(false);
}

void TaskStore::rereadDays(const QSet<DayKey>& days)
{
    if (Result<void> reread = m_context->reread(days); reread.isFailure()) {
        QTextStream(stdout) << "failed to fetch items!\n";
        return;
    }
    for (const DayKey& day : days) {
        if (TaskList* list = m_taskListByDate.value(day))
            list->replaceItems(fetchTasks(day));
    }
    Q_EMIT changed();
}

void TaskStore::releaseHiddenLists()
{
    // While the store cannot be read, the lists in memory are all the user can see of those days.
    if (m_fetchFailed)
        return;
    for (auto it = m_taskListByDate.begin(); it != m_taskListByDate.end();) {
        TaskList* list = it.value();
        if (list == m_taskList || m_pullsByList.contains(list) || !m_context->release(list->items())) {
            ++it;
            continue;
        }
        it = m_taskListByDate.erase(it);
        delete list;
    }
}

void TaskStore::pull(bool force)
{
    if (!force && !Settings::boolValue(QString::fromLatin1(Settings::Keys::ActivePull)))
        return;

    const QDateTime earliestEnd = m_clock->currentDateTime().addMSecs(MinimumPullDuration.count());
    auto messages = std::make_shared<PullMessages>();
    pullStarted();

    // Activity joins the list of the day that was pulled, even if the user has moved on to another day.
    // Everything after the answers checks the token: a pull cancelled meanwhile changes nothing.
    const QPointer<TaskStore> self(this);
    const QPointer<TaskList> list(m_taskList);
    const CancellationToken token = m_pulls;
    ++m_pullsByList[m_taskList];
    std::vector<Future<PulledDay>> futures;
    for (PullSource* source : m_sources->pullSources())
        futures.push_back(reportingEnd(source->sourceName(), source->pullDay(m_date)));

    Future<PulledDay>::observeAll(
        futures,
        [self, list, token, messages](PulledDay pulled) {
            messages->append(pulled.notices);
            // Handed to the GUI thread, where the list and the context live.
            GuiThread::async([self, list, token, events = std::move(pulled.events)]() mutable {
                if (self && list && !token.isCancelled())
                    list->add(std::move(events), self->m_context);
            });
        },
        [messages](const Error& error) {
            // A source that was cancelled has nothing to say to the user.
            if (!CancellationToken::isCancelledError(error))
                messages->append({error.message()});
        },
        [self, list = list.data(), earliestEnd, messages, token] {
            GuiThread::async([self, list, earliestEnd, token, lines = messages->lines()] {
                if (!self)
                    return;
                // After the activity of every source was handed to the list (the same queue, in order).
                if (--self->m_pullsByList[list] <= 0)
                    self->m_pullsByList.remove(list);
                if (token.isCancelled())
                    return;
                TaskStore* store = self;
                store->m_clock->callAt(earliestEnd, store, [store, token] {
                    if (!token.isCancelled())
                        store->pullFinished();
                });
                if (!lines.isEmpty())
                    Q_EMIT store->pullFailed(lines.join(QLatin1Char('\n')));
            });
        });
}

Future<PulledDay> TaskStore::reportingEnd(const QString& sourceName, Future<PulledDay> pulled)
{
    // The source is found again by name when its pull ends: it may have been signed out in the meantime.
    const QPointer<TaskStore> self(this);
    const Clock* clock = m_clock;
    return Future<PulledDay>([self, clock, sourceName, pulled = std::move(pulled)](auto completion) {
        pulled.observe([self, clock, sourceName, completion = std::move(completion)](Result<PulledDay> result) {
            const Result<void> outcome = result.isSuccess() ? Result<void>() : Result<void>(result.error());
            GuiThread::async([self, sourceName, outcome, at = clock->currentDateTime()] {
                if (!self)
                    return;
                for (PullSource* source : self->m_sources->pullSources()) {
                    if (source->sourceName() == sourceName)
                        source->pullEnded(at, outcome);
                }
            });
            completion(std::move(result));
        });
    });
}

void TaskStore::cancelPulls()
{
    m_pulls.cancel();
    m_pulls = CancellationToken();
    if (m_runningPulls == 0)
        return;
    m_runningPulls = 0;
    m_isPulling = false;
    Q_EMIT isPullingChanged();
    Q_EMIT changed();
}

void TaskStore::pullStarted()
{
    if (m_runningPulls++ > 0)
        return;
    m_isPulling = true;
    Q_EMIT isPullingChanged();
    Q_EMIT changed();
}

void TaskStore::pullFinished()
{
    // With pulls overlapping, the flag stays up until the last of them has finished.
    if (--m_runningPulls > 0)
        return;
    m_isPulling = false;
    Q_EMIT isPullingChanged();
    Q_EMIT changed();
}

void TaskStore::sendChangeNotice()
{
    Q_EMIT changed();
}

} // namespace ledgerly
