#include "journal/TaskList.h"

#include "core/MainQueue.h"
#include "journal/EntryContext.h"
#include "journal/Task.h"

#include <QPointer>
#include <QSet>
#include <algorithm>
#include <iterator>

namespace ledgerly {

TaskList::TaskList(QList<Task*> items, QObject* parent)
    : QObject(parent)
    , m_items(std::move(items))
{}

void TaskList::add(QList<EventData> events, EntryContext* context)
{
    MainQueue::async(this, [this, events = std::move(events), context = QPointer(context)] {
        if (!context)
            return;
        QSet<QString> known;
        for (const Task* task : std::as_const(m_items)) {
            if (task->label())
                known.insert(*task->label());
        }
        QList<Task*> added;
        for (const EventData& event : events) {
            if (event.label && known.contains(*event.label))
                continue;
            Task* task = context->insertTask();
            task->setId(QUuid::createUuid());
            task->setLabel(event.label);
            task->setOrigin(event.origin);
            task->setText(event.text);
            task->setDate(event.date);
            added.append(task);
        }
        if (added.isEmpty())
            return;
        m_items.append(added);
        Q_EMIT changed();
    });
}

void TaskList::remove(QList<Task*> tasks, EntryContext* context)
{
    QList<QPointer<Task>> guarded(tasks.cbegin(), tasks.cend());
    MainQueue::async(this, [this, guarded = std::move(guarded), context = QPointer(context)] {
        if (!context)
            return;
        QSet<QUuid> ids;
        bool absentId = false;
        for (const QPointer<Task>& task : guarded) {
            if (!task)
                continue;
            context->deleteObject(task);
            if (task->id().isNull())
                absentId = true;
            else
                ids.insert(task->id());
        }
        const qsizetype before = m_items.size();
        m_items.removeIf([&](const Task* task) { return task->id().isNull() ? absentId : ids.contains(task->id()); });
        if (m_items.size() != before)
            Q_EMIT changed();
    });
}

void TaskList::reinstate(Task* task, qsizetype index, EntryContext* context)
{
    MainQueue::async(this, [this, task = QPointer(task), index, context = QPointer(context)] {
        if (!context || !task || m_items.contains(task))
            return;
        if (task->label()) {
            QList<Task*> again;
            std::copy_if(m_items.cbegin(), m_items.cend(), std::back_inserter(again),
                         [&](const Task* other) { return other->label() == task->label(); });
            for (Task* other : std::as_const(again)) {
                context->deleteObject(other);
                m_items.removeOne(other);
            }
        }
        context->restoreObject(task);
        m_items.insert(std::clamp<qsizetype>(index, 0, m_items.size()), task);
        Q_EMIT changed();
    });
}

int TaskList::count(bool binned) const
{
    return static_cast<int>(std::count_if(m_items.cbegin(), m_items.cend(),
                                          [binned](const Task* task) { return task->binned() == binned; }));
}

namespace {

// An entry left empty is no line of the summary.
bool isSummarized(const Task* task)
{
    return !task->binned() && !task->text().value_or(QString()).trimmed().isEmpty();
}

} // namespace

QString TaskList::summary(const QString& title) const
{
    QStringList lines;
    for (const Task* task : m_items) {
        if (isSummarized(task))
            lines << QStringLiteral("- ") + *task->text();
    }
    return title + QStringLiteral(":\n") + lines.join(QLatin1Char('\n'));
}

int TaskList::summaryCount() const
{
    return int(std::count_if(m_items.cbegin(), m_items.cend(), isSummarized));
}

} // namespace ledgerly
