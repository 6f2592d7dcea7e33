#include "journal/EntryContext.h"

#include "journal/EntryRows.h"
#include "journal/SearchIndex.h"
#include "journal/Task.h"

#include <QLoggingCategory>
#include <QTimeZone>
#include <QTimer>
#include <algorithm>
#include <sqlite3.h>

Q_LOGGING_CATEGORY(lcStore, "ledgerly.store")

namespace ledgerly {

using namespace EntryRows;

namespace {

std::optional<QByteArray> storedText(QByteArrayView column)
{
    return column.data() ? std::optional(column.toByteArray()) : std::nullopt;
}

// The bytes a save of the record's text wrote.
std::optional<QByteArray> storedText(const Task& task)
{
    return task.text() ? std::optional(task.text()->toUtf8()) : std::nullopt;
}

void bindStoredText(SqlStatement& statement, const std::optional<QByteArray>& text)
{
    if (text)
        statement.bindUtf8(10, QByteArrayView(text->isEmpty() ? "" : text->constData(), text->size()));
    else
        statement.bindNull(10);
}

} // namespace

EntryContext::EntryContext(const QString& connectionName, QObject* parent)
    : QObject(parent)
    , m_connectionName(connectionName)
{}

EntryContext::~EntryContext() = default;

Task* EntryContext::createTask()
{
    m_records.push_back(std::unique_ptr<Task>(new Task(this)));
    Task* task = m_records.back().get();
    task->m_slot = m_records.size() - 1;
    return task;
}

void EntryContext::destroyTask(Task* task)
{
    // The last record takes its place, so freeing costs the same wherever it stands.
    const std::size_t slot = task->m_slot;
    auto freed = std::move(m_records[slot]);
    if (slot + 1 != m_records.size()) {
        m_records[slot] = std::move(m_records.back());
        m_records[slot]->m_slot = slot;
    }
    m_records.pop_back();
}

Task* EntryContext::insertTask()
{
    Task* task = createTask();
    m_inserted.append(task);
    Q_EMIT changed();
    return task;
}

void EntryContext::removeTask(Task* task)
{
    if (!task || task->m_deleted)
        return;
    task->m_deleted = true;
    m_updated.remove(task);
    Q_EMIT changed();
    // The record stays in memory (a day list elsewhere may still point at it) until the context goes.
    // A record never written keeps its place among the inserted ones, which the save skips: restored, it is
    // written where it would have been.
    if (m_inserted.contains(task))
        return;
    m_deleted.append(task);
}

bool EntryContext::restoreTask(Task* task)
{
    if (!task || !task->m_deleted)
        return false;
    task->m_deleted = false;
    Q_EMIT changed();
    if (m_inserted.contains(task))
        return false;
    if (m_deleted.removeOne(task)) {
        // Its row is still in the file; edits made before the deletion were forgotten with it.
        m_updated.insert(task);
        return false;
    }
    // Its row went at a save: written anew.
    m_inserted.append(task);
    return true;
}

void EntryContext::markUpdated(Task* task)
{
    if (!task->m_deleted)
        Q_EMIT changed();
    if (task->m_deleted || task->m_rowId == 0)
        return; // inserted records are written whole at the next save anyway
    m_updated.insert(task);
}

bool EntryContext::hasChanges() const
{
    const bool inserted =
        std::any_of(m_inserted.cbegin(), m_inserted.cend(), [](const Task* task) { return !task->m_deleted; });
    return inserted || !m_updated.isEmpty() || !m_deleted.isEmpty();
}

EntryContext::Unsaved EntryContext::unsaved() const
{
    Unsaved result;
    for (const Task* task : std::as_const(m_deleted))
        result.staleRows.insert(task->m_rowId);
    for (const Task* task : std::as_const(m_updated)) {
        result.staleRows.insert(task->m_rowId);
        result.records << task;
    }
    for (const Task* task : std::as_const(m_inserted)) {
        if (!task->m_deleted)
            result.records << task;
    }
    return result;
}

bool EntryContext::release(const QList<Task*>& tasks)
{
    for (Task* task : tasks) {
        if (task->m_rowId == 0 || m_updated.contains(task) || (task->m_deleted && m_deleted.contains(task)))
            return false; // unsaved: inserted, changed or deleted since the last save
    }
    for (Task* task : tasks) {
        m_registered.remove(task->m_rowId);
        destroyTask(task);
    }
    return true;
}

Result<void> EntryContext::reread(const QSet<DayKey>& days)
{
    if (Result<void> prepared = m_fetch.prepare(connection(), FetchSql); prepared.isFailure())
        return SqlStatement::inContext(prepared.error(), QStringLiteral("Cannot read the synced entries"));
    QSet<qint64> seen;
    QList<Task*> touched;
    for (const DayKey& day : days) {
        m_fetch.bind(1, day.stored().toMSecsSinceEpoch());
        for (;;) {
            Result<bool> row = m_fetch.step();
            if (row.isFailure()) {
                m_fetch.reset();
                return SqlStatement::inContext(row.error(), QStringLiteral("Cannot read the synced entries"));
            }
            if (!row.value())
                break;
            const qint64 rowId = m_fetch.int64(0);
            seen.insert(rowId);
            Task* task = m_registered.value(rowId);
            if (task && (task->m_deleted || m_updated.contains(task)))
                continue; // changed here since: the next save writes it
            if (!task)
                continue; // not in memory: the next fetch reads it as it is
            const QByteArrayView id = m_fetch.utf8(1);
            const QUuid newId = id.data() ? EntryRows::id(id) : QUuid();
            const QDateTime date = EntryRows::moment(m_fetch, 2);
            std::optional<QString> label = m_fetch.optionalText(3), text = m_fetch.optionalText(4),
                                   origin = m_fetch.optionalText(6);
            const bool binned = m_fetch.int64(5) != 0;
            if (task->m_id == newId && task->m_date == date && task->m_day == day && task->m_label == label &&
                task->m_text == text && task->m_origin == origin && task->m_binned == binned)
                continue;
            task->m_id = newId;
            task->m_date = date;
            task->m_day = day;
            task->m_label = std::move(label);
            task->m_text = std::move(text);
            task->m_storedText = storedText(m_fetch.utf8(4));
            task->m_origin = std::move(origin);
            task->m_binned = binned;
            touched << task;
        }
        m_fetch.reset();
    }
    // Saved records of those days whose rows are gone: deleted elsewhere.
    for (auto it = m_registered.begin(); it != m_registered.end();) {
        Task* task = it.value();
        if (seen.contains(it.key()) || !days.contains(task->m_day) || task->m_deleted || m_updated.contains(task)) {
            ++it;
            continue;
        }
        task->m_deleted = true;
        task->m_rowId = 0;
        it = m_registered.erase(it);
        touched << task;
    }
    for (Task* task : std::as_const(touched))
        Q_EMIT task->changed();
    return {};
}

QString EntryContext::fetchStatement()
{
    return QString::fromLatin1(FetchSql);
}

sqlite3* EntryContext::connection()
{
    if (!m_connection)
        m_connection = SqlStatement::handleOf(m_connectionName);
    return m_connection;
}

QString EntryContext::daysWithEntriesStatement()
{
    // Day keys are UTC midnights, so consecutive days lie exactly 86,400,000 ms apart. Rows with unsaved
    // changes (:changed, a JSON array of their keys) count as they are in memory, not as in the file.
    return QStringLiteral(
        "WITH RECURSIVE days(day) AS (SELECT :first UNION ALL SELECT day + 86400000 FROM days WHERE day < :last) "
        "SELECT day FROM days WHERE EXISTS (SELECT 1 FROM task WHERE task.day = days.day AND binned = 0 "
        "AND pk NOT IN (SELECT value FROM json_each(:changed)))");
}

Result<QSet<DayKey>> EntryContext::daysWithEntries(const DayKey& first, const DayKey& last)
{
    QSet<DayKey> days;
    if (!first.isValid() || !last.isValid() || last < first)
        return days;

    QStringList changed;
    changed.reserve(m_updated.size() + m_deleted.size());
    for (const Task* task : std::as_const(m_updated))
        changed << QString::number(task->m_rowId);
    for (const Task* task : std::as_const(m_deleted))
        changed << QString::number(task->m_rowId);

    const QString what = QStringLiteral("Cannot read which days have entries");
    const QByteArray sql = daysWithEntriesStatement().toUtf8();
    SqlStatement query;
    if (Result<void> prepared = query.prepare(connection(), sql.constData()); prepared.isFailure())
        return SqlStatement::inContext(prepared.error(), what);
    query.bind(query.parameter(":first"), first.stored().toMSecsSinceEpoch());
    query.bind(query.parameter(":last"), last.stored().toMSecsSinceEpoch());
    query.bind(query.parameter(":changed"), QStringLiteral("[%1]").arg(changed.join(QLatin1Char(','))));
    for (;;) {
        Result<bool> row = query.step();
        if (row.isFailure())
            return SqlStatement::inContext(row.error(), what);
        if (!row.value())
            break;
        days.insert(DayKey::fromStored(EntryRows::moment(query, 0)));
    }

    // What is only in memory: new entries, and saved ones edited since (deleted ones are gone already).
    for (const QList<Task*>& records : {m_inserted, QList<Task*>(m_updated.cbegin(), m_updated.cend())}) {
        for (const Task* task : records) {
            if (!task->binned() && task->day() >= first && task->day() <= last)
                days.insert(task->day());
        }
    }
    return days;
}

Result<QList<Task*>> EntryContext::fetchTasks(const DayKey& day)
{
    const auto what = [&day] {
        return QStringLiteral("Cannot read the entries of %1").arg(day.date().toString(Qt::ISODate));
    };
    if (Result<void> prepared = m_fetch.prepare(connection(), FetchSql); prepared.isFailure())
        return SqlStatement::inContext(prepared.error(), what());
    m_fetch.bind(1, day.stored().toMSecsSinceEpoch());

    // The rows are gathered in a buffer kept from day to day and copied into the list at the end: an allocation
    // of that size before the rows' own would have malloc merge the small blocks freed by the last release, which
    // the rows' texts could have reused as they were.
    m_rowBuffer.clear();
    // The file hands the rows over in order; only records changed in memory can upset it.
    bool reorder = false;
    for (;;) {
        Result<bool> row = m_fetch.step();
        if (row.isFailure())
            return SqlStatement::inContext(row.error(), what());
        if (!row.value())
            break;
        const qint64 rowId = m_fetch.int64(0);
        Task*& registered = m_registered[rowId]; // one lookup for the common case, a record not yet in memory
        if (Task* known = registered) {
            // Unsaved edits count: a record deleted or moved to another day since is not this day's.
            if (!known->m_deleted && known->day() == day) {
                m_rowBuffer.push_back(known);
                reorder = reorder || m_updated.contains(known);
            }
            continue;
        }
        Task* task = createTask();
        task->m_rowId = rowId;
        registered = task;
        if (const QByteArrayView id = m_fetch.utf8(1); id.data())
            task->m_id = EntryRows::id(id);
        task->m_date = EntryRows::moment(m_fetch, 2);
        task->m_day = day;
        task->m_label = m_fetch.optionalText(3);
        task->m_text = m_fetch.optionalText(4);
        task->m_storedText = storedText(m_fetch.utf8(4));
        task->m_binned = m_fetch.int64(5) != 0;
        task->m_origin = m_fetch.optionalText(6);
        task->m_meeting = m_fetch.optionalText(7);
        m_rowBuffer.push_back(task);
    }
    m_fetch.reset();
    QList<Task*> tasks(m_rowBuffer.cbegin(), m_rowBuffer.cend());
    const qsizetype saved = tasks.size();
    for (Task* task : std::as_const(m_inserted)) {
        if (!task->m_deleted && task->day() == day)
            tasks.append(task);
    }
    for (Task* task : std::as_const(m_updated)) {
        if (task->day() == day && !tasks.contains(task))
            tasks.append(task); // moved here from another day since the last save
    }
    if (reorder || tasks.size() != saved) {
        // Stable, so records of equal date keep the file's order with unsaved ones after them.
        std::stable_sort(tasks.begin(), tasks.end(),
                         [](const Task* a, const Task* b) { return a->date() < b->date(); });
    }
    return tasks;
}

Result<void> EntryContext::save()
{
    if (!hasChanges())
        return {};
    Result<void> saved = write();
    // A damaged or deleted search index must not keep the entries from being saved: it is built again
    // from the file and the save made once more. (Other failures, such as a full disk, stand.)
    if (saved.isFailure() && saved.error().domain() == QStringLiteral("Ledgerly.Search")) {
        // SQLITE_BUSY, _LOCKED, _READONLY, _IOERR and _FULL are no fault of the index.
        const int primary = saved.error().code() & 0xff;
        const bool indexAtFault = primary != 5 && primary != 6 && primary != 8 && primary != 10 && primary != 13;
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (indexAtFault && SearchIndex::rebuild(db).isSuccess())
            saved = write();
    }
    if (saved.isFailure())
        return saved;
    finishSave();
    return {};
}

Result<void> EntryContext::updateSearchIndex()
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (SearchIndex::catchUp(db).isSuccess())
        return {};
    // A damaged index cannot take the rows: it is built again from the entries, which holds them all.
    return SearchIndex::rebuild(db);
}

Result<void> EntryContext::write()
{
    sqlite3* db = connection();
    if (Result<void> begun = SqlStatement::exec(db, "BEGIN", QStringLiteral("Cannot start saving the entries"));
        begun.isFailure())
        return begun;

    auto fail = [db](Error failure, bool inIndex = false) -> Result<void> {
        if (inIndex)
            failure = Error(QStringLiteral("Ledgerly.Search"), failure.code(), failure.message());
        // A failed rollback leaves nothing to undo: SQLite has ended the transaction already.
        (void)SqlStatement::exec(db, "ROLLBACK", {});
        qCWarning(lcStore) << "save failed:" << failure.message();
        return failure;
    };
    // Runs a statement bound by the caller to its end.
    const auto run = [](SqlStatement& statement, const QString& what) -> Result<void> {
        Result<bool> stepped = statement.step();
        statement.reset();
        if (stepped.isFailure())
            return SqlStatement::inContext(stepped.error(), what);
        return {};
    };
    const auto prepareAll = [db](std::initializer_list<std::pair<SqlStatement*, const char*>> list) -> Result<void> {
        for (const auto& [statement, sql] : list) {
            if (Result<void> prepared = statement->prepare(db, sql); prepared.isFailure())
                return SqlStatement::inContext(prepared.error(), QStringLiteral("Cannot save the entries"));
        }
        return {};
    };
    if (Result<void> prepared = prepareAll(
            {{&m_delete, DeleteSql}, {&m_update, UpdateSql}, {&m_updateText, UpdateTextSql}, {&m_insert, InsertSql}});
        prepared.isFailure())
        return fail(prepared.error());
    // A queue that is missing fails as the index's own, and the index is built again with it.
    if (Result<void> prepared = prepareAll({{&m_queue, SearchIndex::queueStatement()}}); prepared.isFailure())
        return fail(prepared.error(), true);
    // Each row written is noted for the search index, in the same transaction: both are saved or neither.
    std::vector<qint64> queued;
    queued.reserve(std::size_t(m_deleted.size() + m_updated.size() + m_inserted.size()));

    QSet<DayKey> keptRows; // days of deletions not made
    for (Task* task : std::as_const(m_deleted)) {
        // A text that landed from another machine since it was read stays: it was never seen here.
        m_delete.bind(7, task->m_rowId);
        bindStoredText(m_delete, task->m_storedText);
        if (Result<void> done = run(m_delete, QStringLiteral("Cannot delete an entry")); done.isFailure())
            return fail(done.error());
        if (sqlite3_changes(db) == 0)
            keptRows.insert(task->m_day);
        queued.push_back(task->m_rowId);
    }

    std::vector<Moved> moved;

    // In the file's order: each step starts where the last left off in the table's b-tree.
    std::vector<Task*> updated(m_updated.cbegin(), m_updated.cend());
    std::sort(updated.begin(), updated.end(), [](const Task* a, const Task* b) { return a->m_rowId < b->m_rowId; });
    for (Task* task : updated) {
        // Most edits are of the text alone; they leave the day's index untouched.
        SqlStatement& update = task->m_unsaved == Task::TextUnsaved ? m_updateText : m_update;
        if (&update == &m_update)
            bindTask(update, *task);
        else
            update.bind(5, task->text());
        update.bind(7, task->m_rowId);
        bindStoredText(update, task->m_storedText);
        if (Result<void> done = run(update, QStringLiteral("Cannot save an entry")); done.isFailure())
            return fail(done.error());
        if (sqlite3_changes(db) == 0) {
            // Another machine's text landed since this one was read: both stay, this one as a new hand-typed
            // entry right below the other, which the record then is.
            const Moved copy{task, 0, QUuid::createUuid(), task->date().addMSecs(1)};
            bindTask(m_insert, *task);
            m_insert.bind(1, std::optional(copy.id.toString(QUuid::WithoutBraces)));
            if (copy.date.isValid())
                m_insert.bind(2, copy.date.toMSecsSinceEpoch());
            m_insert.bind(4, std::optional<QString>());
            if (Result<void> done = run(m_insert, QStringLiteral("Cannot save an entry")); done.isFailure())
                return fail(done.error());
            moved.push_back(copy);
            moved.back().row = sqlite3_last_insert_rowid(db);
            queued.push_back(moved.back().row);
            continue;
        }
        if (task->m_unsaved & Task::TextUnsaved)
            queued.push_back(task->m_rowId);
    }

    QList<qint64> newRows;
    newRows.reserve(m_inserted.size());
    for (Task* task : std::as_const(m_inserted)) {
        if (task->m_deleted) {
            newRows.append(0); // deleted before it was ever written
            continue;
        }
        bindTask(m_insert, *task);
        if (Result<void> done = run(m_insert, QStringLiteral("Cannot save a new entry")); done.isFailure())
            return fail(done.error());
        newRows.append(sqlite3_last_insert_rowid(db));
        queued.push_back(newRows.last());
    }

    if (!queued.empty()) {
        m_queue.bindUtf8(1, jsonArray(queued));
        if (Result<void> done = run(m_queue, QStringLiteral("Cannot note the entries for the search index"));
            done.isFailure())
            return fail(done.error(), true);
    }

    if (Result<void> committed = SqlStatement::exec(db, "COMMIT", QStringLiteral("Cannot save the entries"));
        committed.isFailure())
        return fail(committed.error());
    m_newRows = newRows;
    m_moved = std::move(moved);
    m_keptRows = std::move(keptRows);
    return {};
}

void EntryContext::finishSave()
{
    const QList<qint64> newRows = std::exchange(m_newRows, {});
    QSet<DayKey> keptBesideDays;
    for (const Moved& copy : std::exchange(m_moved, {})) {
        keptBesideDays.insert(copy.task->m_day);
        m_registered.remove(copy.task->m_rowId);
        copy.task->m_rowId = copy.row;
        copy.task->m_id = copy.id;
        copy.task->m_date = copy.date;
        copy.task->m_label.reset();
        m_registered.insert(copy.row, copy.task);
        Q_EMIT copy.task->changed();
    }
    // The file now holds everything: only from here on do the records take their rows.
    for (qsizetype i = 0; i < m_inserted.size(); ++i) {
        if (newRows[i] == 0)
            continue;
        m_inserted[i]->m_rowId = newRows[i];
        m_registered.insert(newRows[i], m_inserted[i]);
    }
    for (Task* task : std::as_const(m_deleted)) {
        m_registered.remove(task->m_rowId);
        task->m_rowId = 0;
    }
    keptBesideDays.unite(m_keptRows);
    m_keptRows.clear();
    for (Task* task : std::as_const(m_inserted)) {
        task->m_unsaved = 0;
        task->m_storedText = storedText(*task);
    }
    for (Task* task : std::as_const(m_updated)) {
        task->m_unsaved = 0;
        task->m_storedText = storedText(*task);
    }
    m_inserted.clear();
    m_updated.clear();
    m_deleted.clear();
    // The index catches up once the caller is done, off the save's own time.
    scheduleSearchIndexUpdate();
    Q_EMIT saved();
    if (!keptBesideDays.isEmpty())
        Q_EMIT keptBeside(keptBesideDays);
}

void EntryContext::scheduleSearchIndexUpdate()
{
    if (m_indexScheduled)
        return;
    m_indexScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_indexScheduled = false;
        if (Result<void> indexed = updateSearchIndex(); indexed.isFailure())
            qCWarning(lcStore) << "the search index could not catch up:" << indexed.error().message();
    });
}

} // namespace ledgerly
