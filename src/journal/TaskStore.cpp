#include "journal/TaskStore.h"

#include "core/MainQueue.h"
#include "journal/EntryContext.h"
#include "journal/PullSource.h"
#include "journal/TaskList.h"
#include "platform/Settings.h"

#include <QDeadlineTimer>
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

TaskStore::TaskStore(EntryContext* context, PullSourceList* sources, DayKey firstDay, QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_sources(sources)
    , m_date(DayKey::today())
    , m_taskList(new TaskList({}, this))
{
    changeDate(firstDay);
}

TaskStore::~TaskStore() = default;

QString TaskStore::dayTitle() const
{
    if (m_date == DayKey::today())
        return tr("Today");
    if (m_date == yesterdayStart())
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

    const QDeadlineTimer deadline(MinimumPullDuration, Qt::PreciseTimer);
    auto messages = std::make_shared<PullMessages>();
    pullStarted();

    // Activity joins the list of the day that was pulled, even if the user has moved on to another day.
    const QPointer<TaskStore> self(this);
    const QPointer<TaskList> list(m_taskList);
    std::vector<Future<PulledDay>> futures;
    for (PullSource* source : m_sources->pullSources())
        futures.push_back(source->pullDay(m_date));

    Future<PulledDay>::observeAll(
        futures,
        [self, list, messages](PulledDay pulled) {
            messages->append(pulled.notices);
            // Handed to the GUI thread, where the list and the context live.
            MainQueue::async([self, list, events = std::move(pulled.events)]() mutable {
                if (self && list)
                    list->add(std::move(events), self->m_context);
            });
        },
        [messages](const Error& error) { messages->append({error.message()}); },
        [self, deadline, messages] {
            MainQueue::asyncAfter(deadline, [self] {
                if (self)
                    self->pullFinished();
            });
            const QStringList lines = messages->lines();
            if (lines.isEmpty())
                return;
            MainQueue::async([self, message = lines.join(QLatin1Char('\n'))] {
                if (self)
                    Q_EMIT self->pullFailed(message);
            });
        });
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
