#pragma once

#include "journal/DayKey.h"
#include "journal/EventData.h"

#include <QList>
#include <QObject>

namespace ledgerly {

class EntryContext;
class Task;

// The entries of one day, binned ones included, in the order of their moments (date), which is the order the
// store fetches, copies and reports them in; entries of the same moment stand in the order they came. Whatever
// joins the list (a pull, an entry the user adds, an undone deletion) takes its place by its moment, so the
// panel never shows an order that a restart or a report would change. All creation and deletion of entries
// goes through it.
class TaskList final : public QObject
{
    Q_OBJECT
public:
    explicit TaskList(QList<Task*> items = {}, QObject* parent = nullptr);

    const QList<Task*>& items() const { return m_items; }

    // Turns events into new entries, each in its place by its moment, skipping those whose label an entry
    // already carries and those of a meeting an entry (or an earlier event of the call) already stands for; an
    // entry whose label comes again learns the event's meeting when it had none. Returns at once; the work happens on
    // the GUI thread's queue. Callable from any thread.
    void add(QList<EventData> events, EntryContext* context);
    // Deletes the entries from the context and the list. Returns at once, like add.
    void remove(QList<Task*> tasks, EntryContext* context);
    // Takes back the deletion of task: the record as it stands in memory, at index in the list as far as its
    // moment allows (among the entries of the same moment, after them all where its row is written anew). An entry a
    // pull brought again meanwhile, with the same label, gives way to it. Returns at once, like remove, and runs after
    // a remove asked for before it.
    void reinstate(Task* task, qsizetype index, EntryContext* context);

    // Puts items in the place of the list's entries, as the store now holds them (after another writer changed
    // the file).
    void replaceItems(QList<Task*> items);

    // The moment for count new entries of day that are to stand right after the entry at index (after the last
    // one when index is out of range), one millisecond apart: the first a millisecond after that entry, and no
    // earlier than now at the end of today's list. Entries after it that stand as close are moved on by a
    // millisecond each to make room; where the day's end leaves none, the new entries share the moment of the
    // entry before them and come after their equals.
    QDateTime makeRoomAfter(qsizetype index, const DayKey& day, const QDateTime& now, int count = 1);

    // The number of entries whose binned flag equals binned.
    int count(bool binned) const;
    // The day as plain text: "title:" and a line "- text" per unbinned entry with a text (not only spaces).
    QString summary(const QString& title) const;
    // The texts of summary's lines, in order.
    QStringList summaryLines() const;
    // The number of lines of summary: the unbinned entries with a text.
    int summaryCount() const;

Q_SIGNALS:
    // Fires after items changed (entries added or removed).
    void changed();

private:
    // Where an entry of moment date goes: after every entry of the same moment or an earlier one.
    qsizetype placeOf(const QDateTime& date) const;

    QList<Task*> m_items;
};

} // namespace ledgerly
