#include "journal/TaskStore.h"

#include "journal/TaskList.h"
#include "platform/store/ManagedObjectContext.h"

#include <QLocale>
#include <QTextStream>

namespace ledgerly {

TaskStore::TaskStore(ManagedObjectContext* context, DayKey firstDay, QObject* parent)
    : QObject(parent)
    , m_context(context)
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
    Q_UNUSED(force);
}

void TaskStore::sendChangeNotice()
{
    Q_EMIT changed();
}

} // namespace ledgerly
