#pragma once

#include "journal/EventData.h"

#include <QList>
#include <QObject>

namespace ledgerly {

class EntryContext;
class Task;

// The entries of one day, binned ones included, in display order: the fetched ones oldest first, then
// those added during this run in the order they came. All creation and deletion of entries goes through it.
class TaskList final : public QObject
{
    Q_OBJECT
public:
    explicit TaskList(QList<Task*> items = {}, QObject* parent = nullptr);

    const QList<Task*>& items() const { return m_items; }

    // Turns events into new entries at the end of the list, skipping those whose label an entry already
    // carries. Returns at once; the work happens on the GUI thread's queue. Callable from any thread.
    void add(QList<EventData> events, EntryContext* context);
    // Deletes the entries from the context and the list. Returns at once, like add.
    void remove(QList<Task*> tasks, EntryContext* context);
    // Takes back the deletion of task: the record as it stands in memory, at index in the list (the end if the
    // list has become shorter). An entry a pull brought again meanwhile, with the same label, gives way to it.
    // Returns at once, like remove, and runs after a remove asked for before it.
    void reinstate(Task* task, qsizetype index, EntryContext* context);

    // The number of entries whose binned flag equals binned.
    int count(bool binned) const;
    // The day as plain text: "title:" and a line "- text" per unbinned entry with a text (not only spaces).
    QString summary(const QString& title) const;
    // The number of lines of summary: the unbinned entries with a text.
    int summaryCount() const;

Q_SIGNALS:
    // Fires after items changed (entries added or removed).
    void changed();

private:
    QList<Task*> m_items;
};

} // namespace ledgerly
