#pragma once

#include "core/Result.h"
#include "journal/DayKey.h"
#include "journal/SqlStatement.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSqlDatabase>
#include <QUuid>
#include <memory>
#include <vector>

namespace ledgerly {

class Task;

// The working set of entry records on the GUI thread. It hands out the records of a day, creates and
// deletes records, and remembers every insertion, change and deletion until save() writes them all in one
// transaction. A save that fails leaves the file as it was and the changes pending.
class EntryContext final : public QObject
{
    Q_OBJECT
public:
    explicit EntryContext(const QString& connectionName, QObject* parent = nullptr);
    ~EntryContext() override;

    // A new, empty record, owned by this context and inserted at the next save.
    Task* insertTask();
    // Marks the record deleted; it is removed from the file at the next save.
    void removeTask(Task* task);
    // Takes back a deletion: the record is kept, or written again, as it stands in memory. Returns true when it
    // is written again: its row went at a save, and the new one comes after every row of its moment.
    bool restoreTask(Task* task);

    // The records of day, oldest date first: the saved ones and those inserted since, without deleted ones.
    // A record already in memory is returned as it is, with its unsaved edits.
    Result<QList<Task*>> fetchTasks(const DayKey& day);

    // Reads the saved records of days again after another writer changed them in the file (the sync): a record in
    // memory takes its row's fields and fires changed, one whose row went is deleted, new rows become records.
    // Records with unsaved changes keep them. Their save writes over the text they were read with only: one whose
    // text changed in the file meanwhile is saved as a new entry right below it, so both texts stay.
    Result<void> reread(const QSet<DayKey>& days);

    // Frees the records when none of them has unsaved changes (a later fetch reads them again), and says whether
    // it did. The caller holds no pointer to them afterwards.
    bool release(const QList<Task*>& tasks);

    // The statement fetchTasks runs for one day (its plan is checked by the tests and the benchmark).
    static QString fetchStatement();

    // The days from first to last (both included) with at least one entry out of the bin, unsaved changes
    // counted. One statement for the whole range that stops at the first such entry of each day, so a day
    // of a thousand entries costs no more than a day of one.
    Result<QSet<DayKey>> daysWithEntries(const DayKey& first, const DayKey& last);
    static QString daysWithEntriesStatement();

    // What is in memory and not in the file: the rows whose saved form is out of date (changed or deleted since
    // the last save), and the records as they stand that differ from the file (new or changed, not deleted).
    struct Unsaved
    {
        QSet<qint64> staleRows;
        QList<const Task*> records;
    };
    Unsaved unsaved() const;

    // The Qt SQL connection of the store, for readers beside the context (search).
    const QString& connectionName() const { return m_connectionName; }

    bool hasChanges() const;
    Result<void> save();
    // Brings the search index up to the last save. Each save has it done on the next turn of the event loop;
    // searches do it first.
    Result<void> updateSearchIndex();
    // Has updateSearchIndex run on the next turn of the event loop (once, however often asked).
    void scheduleSearchIndexUpdate();

Q_SIGNALS:
    // Fires after a save wrote changes to the file.
    void saved();
    // Fires after a save kept a text that landed from another machine beside the records' own (a record saved as a
    // new entry, a deletion not made): those days hold rows no record in memory shows yet.
    void keptBeside(const QSet<ledgerly::DayKey>& days);
    // Fires after a record was inserted, changed, deleted or restored: the next save has something to write.
    void changed();

private:
    friend class Task;
    // One attempt at writing every change in one transaction; on success the new rows wait in m_newRows.
    Result<void> write();
    // Gives the records their rows after a successful write, and forgets the changes.
    void finishSave();
    void markUpdated(Task* task);
    // A new record owned by this context, and its end.
    Task* createTask();
    void destroyTask(Task* task);
    // The store's connection, found once.
    sqlite3* connection();

    QString m_connectionName;
    sqlite3* m_connection = nullptr;
    // Kept for the connection's life: preparing costs as much as reading a day.
    SqlStatement m_fetch;
    SqlStatement m_insert;
    SqlStatement m_update;
    SqlStatement m_updateText;
    SqlStatement m_delete;
    SqlStatement m_queue;
    bool m_indexScheduled = false;
    std::vector<Task*> m_rowBuffer;               // the rows of a fetch, kept for the next
    std::vector<std::unique_ptr<Task>> m_records; // every record in memory, each at its m_slot
    QHash<qint64, Task*> m_registered;            // saved records in memory, by row
    QList<Task*> m_inserted;                      // in insertion order, so rows keep the order of creation
    QSet<Task*> m_updated;
    QList<Task*> m_deleted;
    QList<qint64> m_newRows; // rows of m_inserted, between write() and finishSave()
    // A record saved as a new entry beside a text that landed meanwhile: its row, id and moment once saved.
    struct Moved
    {
        Task* task;
        qint64 row;
        QUuid id;
        QDateTime date;
    };
    std::vector<Moved> m_moved; // between write() and finishSave()
    QSet<DayKey> m_keptRows;    // days of deletions not made, between write() and finishSave()
};

} // namespace ledgerly
