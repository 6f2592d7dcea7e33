#include "journal/TaskList.h"

#include "core/GuiThread.h"
#include "journal/EntryContext.h"
#include "journal/Task.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <algorithm>
#include <iterator>

namespace ledgerly {

namespace {

// The texts with their numbers left out are the same.
bool sameWords(const QString& a, const QString& b)
{
    const auto words = [](QString text) { return text.removeIf([](QChar c) { return c.isDigit(); }); };
    return words(a) == words(b);
}

} // namespace

TaskList::TaskList(QList<Task*> items, QObject* parent)
    : QObject(parent)
    , m_items(std::move(items))
{}

void TaskList::add(QList<EventData> events, EntryContext* context)
{
    GuiThread::async(this, [this, events = std::move(events), context = QPointer(context)] {
        if (!context)
            return;
        QHash<QString, Task*> known;
        QSet<QString> meetings;
        for (Task* task : std::as_const(m_items)) {
            if (task->label())
                known.insert(*task->label(), task);
            if (task->meeting())
                meetings.insert(*task->meeting());
        }
        QList<Task*> added;
        for (const EventData& event : events) {
            if (Task* same = event.label ? known.value(*event.label) : nullptr) {
                const QString text = same->text().value_or(QString());
                if (event.refreshes && text != event.text && sameWords(text, event.text))
                    same->setText(event.text);
                // An entry pulled before meetings were named learns its meeting, for the other calendars.
                if (event.meeting && !same->meeting() && !meetings.contains(*event.meeting)) {
                    same->setMeeting(event.meeting);
                    meetings.insert(*event.meeting);
                }
                continue;
            }
            // A meeting another calendar (or this one, twice) brought already.
            if (event.meeting && meetings.contains(*event.meeting))
                continue;
            if (event.meeting)
                meetings.insert(*event.meeting);
            Task* task = context->insertTask();
            task->setId(QUuid::createUuid());
            task->setLabel(event.label);
            task->setOrigin(event.origin);
            task->setMeeting(event.meeting);
            task->setText(event.text);
            task->setDate(event.date);
            added.append(task);
        }
        if (added.isEmpty())
            return;
        for (Task* task : std::as_const(added))
            m_items.insert(placeOf(task->date()), task);
        Q_EMIT changed();
    });
}

void TaskList::remove(QList<Task*> tasks, EntryContext* context)
{
    QList<QPointer<Task>> guarded(tasks.cbegin(), tasks.cend());
    GuiThread::async(this, [this, guarded = std::move(guarded), context = QPointer(context)] {
        if (!context)
            return;
        QSet<QUuid> ids;
        bool absentId = false;
        for (const QPointer<Task>& task : guarded) {
            if (!task)
                continue;
            context->removeTask(task);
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
    GuiThread::async(this, [this, task = QPointer(task), index, context = QPointer(context)] {
        if (!context || !task || m_items.contains(task))
            return;
        if (task->label()) {
            QList<Task*> again;
            std::copy_if(m_items.cbegin(), m_items.cend(), std::back_inserter(again),
                         [&](const Task* other) { return other->label() == task->label(); });
            for (Task* other : std::as_const(again)) {
                context->removeTask(other);
                m_items.removeOne(other);
            }
        }
        // Back where it was among the entries of its moment, or after them all where its row is written anew
        // (as the store will list it).
        const bool anew = context->restoreTask(task);
        const qsizetype last = placeOf(task->date());
        const auto earlier =
            std::lower_bound(m_items.cbegin(), m_items.cend(), task->date(),
                             [](const Task* other, const QDateTime& date) { return other->date() < date; });
        const qsizetype first = anew ? last : earlier - m_items.cbegin();
        m_items.insert(std::clamp<qsizetype>(index, first, last), task);
        Q_EMIT changed();
    });
}

qsizetype TaskList::placeOf(const QDateTime& date) const
{
    const auto later =
        std::upper_bound(m_items.cbegin(), m_items.cend(), date,
                         [](const QDateTime& moment, const Task* task) { return moment < task->date(); });
    return later - m_items.cbegin();
}

QDateTime TaskList::makeRoomAfter(qsizetype index, const DayKey& day, const QDateTime& now, int count)
{
    const QDateTime start = day.localStart();
    const QDateTime end = day.addDays(1).localStart();
    const qsizetype last = m_items.size() - 1;
    const bool atEnd = index < 0 || index >= last;
    if (atEnd)
        index = last;
    const Task* before = index >= 0 ? m_items[index] : nullptr;
    QDateTime moment = before && before->date().isValid() ? std::max(before->date().addMSecs(1), start) : start;
    // At the end of today's list the entry stands for now: what a pull brings later falls in around it in time.
    if (atEnd && now >= start && now < end && now > moment)
        moment = now;
    QDateTime previous = moment.addMSecs(std::max(count, 1) - 1);
    if (previous >= end)
        return before ? before->date() : start;
    for (qsizetype i = index + 1; i < m_items.size() && m_items[i]->date() <= previous; ++i) {
        const QDateTime moved = previous.addMSecs(1);
        if (moved >= end)
            break;
        m_items[i]->setDate(moved);
        previous = moved;
    }
    return moment;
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
    QStringList lines = summaryLines();
    for (QString& line : lines)
        line.prepend(QStringLiteral("- "));
    return title + QStringLiteral(":\n") + lines.join(QLatin1Char('\n'));
}

QStringList TaskList::summaryLines() const
{
    QStringList lines;
    for (const Task* task : m_items) {
        if (isSummarized(task))
            lines << *task->text();
    }
    return lines;
}

int TaskList::summaryCount() const
{
    return int(std::count_if(m_items.cbegin(), m_items.cend(), isSummarized));
}

void TaskList::replaceItems(QList<Task*> items)
{
    if (items == m_items)
        return;
    m_items = std::move(items);
    Q_EMIT changed();
}

} // namespace ledgerly
