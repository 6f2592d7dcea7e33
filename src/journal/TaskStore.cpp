#include "journal/TaskStore.h"

#include "core/Clock.h"
#include "core/MainQueue.h"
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

namespace ledgerly {

namespace {

// How long the pull button shows a pull at the least, so that a quick one is still seen.
constexpr std::chrono::milliseconds MinimumPullDuration{1000};

// The failures of one pull, in the order they arrive; integrations report on threads of their own.
class PullErrors
{
public:
    void append(const Error& error)
    {
        QMutexLocker lock(&m_mutex);
        m_descriptions << error.message();
    }
    QStringList descriptions()
    {
        QMutexLocker lock(&m_mutex);
        return m_descriptions;
    }

private:
    QMutex m_mutex;
    QStringList m_descriptions;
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
    changeDate(firstDay);
}

TaskStore::~TaskStore() = default;

DayKey TaskStore::today() const
{
    return DayKey::today(*m_clock);
}

QString TaskStore::dayTitle() const
{
    if (m_date == today())
        return tr("Today");
    if (m_date == yesterdayStart(*m_clock))
        return tr("Yesterday");
    return QLocale().toString(m_date.date(), QLocale::LongFormat);
}

QList<Task*> TaskStore::fetchTasks(const DayKey& day)
{
    Result<QList<Task*>> tasks = m_context->fetchTasks(day);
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

    TaskList* list = m_taskListByDate.value(day);
    if (!list) {
        list = new TaskList(fetchTasks(day), this);
        m_taskListByDate.insert(day, list);
    }
    const bool listChanged = m_taskList != list;
    m_taskList = list;

    disconnect(m_taskListObserver);
    m_taskListObserver = connect(list, &TaskList::changed, this, &TaskStore::changed);

    if (dayChanged)
        Q_EMIT dateChanged();
    if (listChanged)
        Q_EMIT taskListChanged();
    Q_EMIT changed();

    pull(false);
}

void TaskStore::pull(bool force)
{
    if (!force && !Settings::boolValue(QString::fromLatin1(Settings::Keys::ActivePull)))
        return;

    const QDateTime earliestEnd = m_clock->currentDateTime().addMSecs(MinimumPullDuration.count());
    auto errors = std::make_shared<PullErrors>();
    pullStarted();

    // Activity joins the list of the day that was pulled, even if the user has moved on to another day.
    // Everything after the answers checks the token: a pull cancelled meanwhile changes nothing.
    const QPointer<TaskStore> self(this);
    const QPointer<TaskList> list(m_taskList);
    const CancellationToken token = m_pulls;
    std::vector<Future<QList<EventData>>> futures;
    for (PullSource* source : m_sources->pullSources())
        futures.push_back(source->pullEvents(m_date));

    Future<QList<EventData>>::observeAll(
        futures,
        [self, list, token](QList<EventData> events) {
            // Handed to the GUI thread, where the list and the context live.
            MainQueue::async([self, list, token, events = std::move(events)]() mutable {
                if (self && list && !token.isCancelled())
                    list->add(std::move(events), self->m_context);
            });
        },
        [errors](const Error& error) {
            // A source that was cancelled has nothing to say to the user.
            if (!CancellationToken::isCancelledError(error))
                errors->append(error);
        },
        [self, earliestEnd, errors, token] {
            MainQueue::async([self, earliestEnd, token, descriptions = errors->descriptions()] {
                if (!self || token.isCancelled())
                    return;
                TaskStore* store = self;
                store->m_clock->callAt(earliestEnd, store, [store, token] {
                    if (!token.isCancelled())
                        store->pullFinished();
                });
                if (!descriptions.isEmpty())
                    Q_EMIT store->pullFailed(descriptions.join(QLatin1Char('\n')));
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
