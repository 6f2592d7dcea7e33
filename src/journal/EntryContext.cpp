#include "journal/EntryContext.h"

#include "journal/SearchIndex.h"
#include "journal/Task.h"

#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>
#include <algorithm>

Q_LOGGING_CATEGORY(lcStore, "ledgerly.store")

namespace ledgerly {

namespace {

QVariant momentValue(const QDateTime& moment)
{
    return moment.isValid() ? QVariant(moment.toMSecsSinceEpoch()) : QVariant(QMetaType(QMetaType::LongLong));
}

QDateTime momentFrom(const QVariant& value)
{
    return value.isNull() ? QDateTime() : QDateTime::fromMSecsSinceEpoch(value.toLongLong(), Qt::UTC);
}

// The text with every unpaired surrogate replaced by U+FFFD. SQLite reads the UTF-16 it is given without
// checking it: an unpaired high surrogate would swallow the character after it.
QString wellFormed(const QString& text)
{
    QString result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (!c.isSurrogate())
            continue;
        if (result.isNull())
            result = text;
        result[i] = QChar::ReplacementCharacter;
    }
    return result.isNull() ? text : result;
}

QVariant textValue(const std::optional<QString>& text)
{
    return text ? QVariant(wellFormed(*text)) : QVariant(QMetaType(QMetaType::QString));
}

Error sqlError(const QString& what, const QSqlError& error)
{
    const QString detail = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    return Error(QStringLiteral("Ledgerly.Store"), error.nativeErrorCode().toInt(),
                 what + QStringLiteral(": ") + detail);
}

void bindTask(QSqlQuery& query, const Task& task)
{
    query.bindValue(QStringLiteral(":id"), task.id().isNull() ? QVariant(QMetaType(QMetaType::QString))
                                                              : QVariant(task.id().toString(QUuid::WithoutBraces)));
    query.bindValue(QStringLiteral(":date"), momentValue(task.date()));
    query.bindValue(QStringLiteral(":day"),
                    task.day().isValid() ? momentValue(task.day().stored()) : QVariant(QMetaType(QMetaType::LongLong)));
    query.bindValue(QStringLiteral(":label"), textValue(task.label()));
    query.bindValue(QStringLiteral(":text"), textValue(task.text()));
    query.bindValue(QStringLiteral(":binned"), task.binned() ? 1 : 0);
}

} // namespace

EntryContext::EntryContext(const QString& connectionName, QObject* parent)
    : QObject(parent)
    , m_connectionName(connectionName)
{}

EntryContext::~EntryContext() = default;

Task* EntryContext::insertTask()
{
    auto* task = new Task(this); // owned by this context through the QObject tree
    m_inserted.append(task);
    return task;
}

void EntryContext::deleteObject(Task* task)
{
    if (!task || task->m_deleted)
        return;
    task->m_deleted = true;
    m_updated.remove(task);
    // The record stays in memory (a day list elsewhere may still point at it) until the context goes.
    // A record never written keeps its place among the inserted ones, which the save skips: restored, it is
    // written where it would have been.
    if (m_inserted.contains(task))
        return;
    m_deleted.append(task);
}

void EntryContext::restoreObject(Task* task)
{
    if (!task || !task->m_deleted)
        return;
    task->m_deleted = false;
    if (m_inserted.contains(task))
        return;
    if (m_deleted.removeOne(task)) {
        // Its row is still in the file; edits made before the deletion were forgotten with it.
        m_updated.insert(task);
        return;
    }
    // Its row went at a save: written anew.
    m_inserted.append(task);
}

void EntryContext::markUpdated(Task* task)
{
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

Task* EntryContext::materialise(qint64 rowId)
{
    auto* task = new Task(this);
    task->m_rowId = rowId;
    m_registered.insert(rowId, task);
    return task;
}

QString EntryContext::fetchStatement()
{
    return QStringLiteral("SELECT pk, id, date, label, text, binned FROM task WHERE day = :day ORDER BY date");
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

    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    query.setForwardOnly(true);
    query.prepare(daysWithEntriesStatement());
    query.bindValue(QStringLiteral(":first"), first.stored().toMSecsSinceEpoch());
    query.bindValue(QStringLiteral(":last"), last.stored().toMSecsSinceEpoch());
    query.bindValue(QStringLiteral(":changed"), QStringLiteral("[%1]").arg(changed.join(QLatin1Char(','))));
    if (!query.exec())
        return sqlError(QStringLiteral("Cannot read which days have entries"), query.lastError());
    while (query.next())
        days.insert(DayKey::fromStored(momentFrom(query.value(0))));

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
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    query.setForwardOnly(true);
    query.prepare(fetchStatement());
    query.bindValue(QStringLiteral(":day"), day.stored().toMSecsSinceEpoch());
    if (!query.exec())
        return sqlError(QStringLiteral("Cannot read the entries of %1").arg(day.date().toString(Qt::ISODate)),
                        query.lastError());

    QList<Task*> tasks;
    // The file hands the rows over in order; only records changed in memory can upset it.
    bool reorder = false;
    while (query.next()) {
        const qint64 rowId = query.value(0).toLongLong();
        if (Task* known = m_registered.value(rowId)) {
            // Unsaved edits count: a record deleted or moved to another day since is not this day's.
            if (!known->m_deleted && known->day() == day) {
                tasks.append(known);
                reorder = reorder || m_updated.contains(known);
            }
            continue;
        }
        Task* task = materialise(rowId);
        task->m_id = query.value(1).isNull() ? QUuid() : QUuid::fromString(query.value(1).toString());
        task->m_date = momentFrom(query.value(2));
        task->m_day = day;
        task->m_label = query.value(3).isNull() ? std::nullopt : std::optional(query.value(3).toString());
        task->m_text = query.value(4).isNull() ? std::nullopt : std::optional(query.value(4).toString());
        task->m_binned = query.value(5).toInt() != 0;
        tasks.append(task);
    }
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

Result<void> EntryContext::write()
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (!db.transaction())
        return sqlError(QStringLiteral("Cannot start saving the entries"), db.lastError());

    auto fail = [&db](const QString& what, const QSqlError& error, bool inIndex = false) -> Result<void> {
        Error failure = sqlError(what, error);
        if (inIndex)
            failure = Error(QStringLiteral("Ledgerly.Search"), failure.code(), failure.message());
        db.rollback();
        qCWarning(lcStore) << "save failed:" << failure.message();
        return failure;
    };

    // The search index changes with the entries, in the same transaction: both are saved or neither.
    QSqlQuery remove(db);
    remove.prepare(QStringLiteral("DELETE FROM task WHERE pk = :pk"));
    QSqlQuery unindex(db);
    unindex.prepare(SearchIndex::deleteStatement());
    for (Task* task : std::as_const(m_deleted)) {
        remove.bindValue(QStringLiteral(":pk"), task->m_rowId);
        if (!remove.exec())
            return fail(QStringLiteral("Cannot delete an entry"), remove.lastError());
        unindex.bindValue(QStringLiteral(":pk"), task->m_rowId);
        if (!unindex.exec())
            return fail(QStringLiteral("Cannot delete an entry from the search index"), unindex.lastError(), true);
    }

    QSqlQuery update(db);
    update.prepare(QStringLiteral("UPDATE task SET id = :id, date = :date, day = :day, label = :label, text = :text, "
                                  "binned = :binned WHERE pk = :pk"));
    QSqlQuery reindex(db);
    reindex.prepare(SearchIndex::updateStatement());
    for (Task* task : std::as_const(m_updated)) {
        bindTask(update, *task);
        update.bindValue(QStringLiteral(":pk"), task->m_rowId);
        if (!update.exec())
            return fail(QStringLiteral("Cannot save an entry"), update.lastError());
        reindex.bindValue(QStringLiteral(":pk"), task->m_rowId);
        reindex.bindValue(QStringLiteral(":text"), textValue(task->text()));
        if (!reindex.exec())
            return fail(QStringLiteral("Cannot save an entry in the search index"), reindex.lastError(), true);
    }

    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO task (id, date, day, label, text, binned) "
                                  "VALUES (:id, :date, :day, :label, :text, :binned)"));
    QSqlQuery index(db);
    index.prepare(SearchIndex::insertStatement());
    QList<qint64> newRows;
    newRows.reserve(m_inserted.size());
    for (Task* task : std::as_const(m_inserted)) {
        if (task->m_deleted) {
            newRows.append(0); // deleted before it was ever written
            continue;
        }
        bindTask(insert, *task);
        if (!insert.exec())
            return fail(QStringLiteral("Cannot save a new entry"), insert.lastError());
        newRows.append(insert.lastInsertId().toLongLong());
        index.bindValue(QStringLiteral(":pk"), newRows.last());
        index.bindValue(QStringLiteral(":text"), textValue(task->text()));
        if (!index.exec())
            return fail(QStringLiteral("Cannot save a new entry in the search index"), index.lastError(), true);
    }

    if (!db.commit())
        return fail(QStringLiteral("Cannot save the entries"), db.lastError());
    m_newRows = newRows;
    return {};
}

void EntryContext::finishSave()
{
    const QList<qint64> newRows = std::exchange(m_newRows, {});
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
    m_inserted.clear();
    m_updated.clear();
    m_deleted.clear();
    Q_EMIT saved();
}

} // namespace ledgerly
