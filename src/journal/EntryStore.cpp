#include "journal/EntryStore.h"

#include "journal/EntryContext.h"
#include "journal/SearchIndex.h"
#include "journal/SqlStatement.h"
#include "platform/OwnerOnly.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUuid>
#include <sqlite3.h>

namespace ledgerly {

namespace {

constexpr int SchemaVersion = 1;

QString readSchema()
{
    QFile schema(QStringLiteral(":/store/schema.sql"));
    const bool opened = schema.open(QIODevice::ReadOnly);
    Q_ASSERT_X(opened, "EntryStore", "the store schema is missing from the resources");
    return opened ? QString::fromUtf8(schema.readAll()) : QString();
}

// The schema file's statements, one by one (Qt SQL runs one statement per exec).
QStringList statements(const QString& script)
{
    QStringList result;
    QString current;
    for (const QString& line : script.split(QLatin1Char('\n'))) {
        if (line.trimmed().startsWith(QStringLiteral("--")))
            continue;
        current += line + QLatin1Char('\n');
        if (line.trimmed().endsWith(QLatin1Char(';'))) {
            result << current.trimmed();
            current.clear();
        }
    }
    return result;
}

} // namespace

EntryStore::EntryStore(QString name, QString path)
    : m_name(std::move(name))
    , m_path(path.isEmpty() ? defaultPath(m_name) : std::move(path))
    , m_connectionName(QStringLiteral("ledgerly-store-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{}

EntryStore::~EntryStore()
{
    m_context.reset();
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

QString EntryStore::defaultPath(const QString& name)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/') + name +
           QLatin1Char('/') + name + QStringLiteral(".sqlite");
}

Result<void> EntryStore::load()
{
    const auto failure = [this](const QString& why) {
        return Error(QStringLiteral("Ledgerly.Store"), 1,
                     QStringLiteral("The entry store %1 cannot be opened: %2").arg(m_path, why));
    };
    const auto sqlFailure = [&failure](const QSqlError& error) {
        return failure(error.databaseText().isEmpty() ? error.text() : error.databaseText());
    };

    // What the user wrote is theirs alone: a folder made here, and a store made here, only they may read.
    // (A store that exists has its folder: one look at the file is all a usual start needs.) One that exists
    // is tightened, side files too: an older Ledgerly left them readable by all. So is its folder, at its
    // default place only: a store given elsewhere (tests, benchmarks) may sit in a folder others share.
    if (OwnerOnly::tighten(m_path)) {
        for (const char* side : {"-wal", "-shm", "-journal"})
            OwnerOnly::tighten(m_path + QLatin1String(side));
        if (m_path == defaultPath(m_name))
            OwnerOnly::tighten(QFileInfo(m_path).absolutePath());
    } else if (!QFileInfo::exists(m_path)) {
        const QString folder = QFileInfo(m_path).absolutePath();
        const bool folderExisted = QFileInfo::exists(folder);
        if (!QDir().mkpath(folder))
            return failure(QStringLiteral("its folder cannot be created"));
        if (!folderExisted)
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // An empty file is an empty database to SQLite, which gives its side files the store's own mode.
        QFile store(m_path);
        if (store.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            store.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    db.setDatabaseName(m_path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
    if (!db.open())
        return sqlFailure(db.lastError());
    if (Result<void> prepared = prepare(db); prepared.isFailure()) {
        // Closing at once lets SQLite remove the side files it made while looking.
        db.close();
        return prepared;
    }
    m_context = std::make_unique<EntryContext>(m_connectionName);
    // Whether the index holds every entry is checked once the caller is done (and before any search).
    m_context->scheduleSearchIndexUpdate();
    return {};
}

Result<void> EntryStore::prepare(QSqlDatabase& db) const
{
    const auto failure = [this](const QString& why) {
        return Error(QStringLiteral("Ledgerly.Store"), 1,
                     QStringLiteral("The entry store %1 cannot be opened: %2").arg(m_path, why));
    };
    const auto sqlFailure = [&failure](const QSqlError& error) {
        return failure(error.databaseText().isEmpty() ? error.text() : error.databaseText());
    };
    {
        QSqlQuery sourceId(db);
        const QString driverSourceId = sourceId.exec(QStringLiteral("SELECT sqlite_source_id()")) && sourceId.next()
                                           ? sourceId.value(0).toString()
                                           : QString();
        if (Result<void> same = SqlStatement::sameLibrary(driverSourceId); same.isFailure())
            return failure(same.error().message());
    }
    sqlite3* handle = SqlStatement::handleOf(db.connectionName());
    const auto sqliteFailure = [&failure, handle] { return failure(QString::fromUtf8(sqlite3_errmsg(handle))); };
    if (!handle)
        return failure(QStringLiteral("the entry store is not open"));
    if (Result<void> functions = SearchIndex::registerFunctions(handle); functions.isFailure())
        return failure(functions.error().message());

    // Everything is checked before anything is written: a file that is not an entry store, or one that
    // another process holds, is left exactly as it was found. The write lock, taken for a moment, proves that
    // no other process holds the store; everything else is read under it in one statement, since each
    // statement on its own would take the file's locks again.
    if (sqlite3_exec(handle, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return sqliteFailure();
    const auto endRead = [handle] { (void)sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr); };
    // Each a read in the open transaction, so no further locks. (Pragma tables would be one statement, but
    // SQLite parses a declaration for each such table it opens, which costs more.)
    const auto number = [handle](const char* sql) -> std::optional<qint64> {
        SqlStatement statement;
        if (statement.prepare(handle, sql).isFailure())
            return std::nullopt;
        const Result<bool> row = statement.step();
        if (row.isFailure() || !row.value())
            return std::nullopt;
        return statement.isNull(0) ? 0 : statement.int64(0);
    };
    const std::optional<qint64> version = number("PRAGMA user_version");
    if (!version) {
        const Error error = sqliteFailure();
        endRead();
        return error;
    }
    if (*version > SchemaVersion) {
        endRead();
        return failure(QStringLiteral("it was written by a newer version of Ledgerly"));
    }
    // The whole schema in one read: whether the file holds anything, and which of the index's tables it has.
    SqlStatement schema;
    if (schema.prepare(handle, "SELECT name FROM sqlite_master").isFailure()) {
        const Error error = sqliteFailure();
        endRead();
        return error;
    }
    qsizetype schemaObjects = 0;
    QStringList indexTables;
    for (;;) {
        const Result<bool> row = schema.step();
        if (row.isFailure()) {
            const Error error = sqliteFailure();
            endRead();
            return error;
        }
        if (!row.value())
            break;
        ++schemaObjects;
        const QByteArrayView name = schema.utf8(0);
        if (SearchIndex::isIndexTable(name))
            indexTables << QString::fromUtf8(name);
    }
    schema.reset();
    // A new file is empty; a database with tables of its own belongs to someone else.
    if (*version == 0 && schemaObjects != 0) {
        endRead();
        return failure(QStringLiteral("it is not an entry store of Ledgerly"));
    }
    // The queue of the search index and the columns of the entries in one statement (a store has both); should
    // it fail, each is looked at alone, for the message.
    std::optional<bool> pending;
    bool columnsChecked = false;
    bool hasOrigin = false; // a store saved by a Ledgerly older than the column gets it below
    if (*version == SchemaVersion && SearchIndex::isComplete(indexTables)) {
        SqlStatement queue;
        const QByteArray sql = QByteArray(SearchIndex::pendingStatement()) +
                               ", EXISTS (SELECT pk, id, date, day, label, text, binned, origin FROM task LIMIT 0)";
        if (queue.prepare(handle, sql.constData()).isSuccess()) {
            columnsChecked = true;
            hasOrigin = true;
            if (Result<bool> found = queue.step(); found.isSuccess() && found.value())
                pending = queue.int64(0) != 0;
        }
    }
    if (*version != 0 && !columnsChecked) {
        SqlStatement columns;
        if (columns.prepare(handle, "SELECT pk, id, date, day, label, text, binned FROM task LIMIT 0").isFailure()) {
            const QString why = QString::fromUtf8(sqlite3_errmsg(handle));
            endRead();
            return failure(QStringLiteral("it is not an entry store of Ledgerly (%1)").arg(why));
        }
        SqlStatement origin;
        hasOrigin = origin.prepare(handle, "SELECT origin FROM task LIMIT 0").isSuccess();
    }
    SqlStatement journal;
    const bool wal = journal.prepare(handle, "PRAGMA journal_mode").isSuccess() && journal.step().isSuccess() &&
                     journal.text(0).compare(QStringLiteral("wal"), Qt::CaseInsensitive) == 0;
    journal.reset();
    const bool durable = number("PRAGMA synchronous") == 2; // FULL
    endRead();

    // Set once in the file; a store made here starts in the rollback journal.
    if (!wal) {
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !query.next())
            return sqlFailure(query.lastError());
        if (query.value(0).toString().compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0)
            return failure(QStringLiteral("its journal cannot be switched to write-ahead logging"));
    }
    // Every save reaches the disk before it counts as done (SQLite's default; set when built otherwise).
    if (!durable && sqlite3_exec(handle, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr) != SQLITE_OK)
        return sqliteFailure();

    if (*version < SchemaVersion) {
        QSqlQuery query(db);
        if (!db.transaction())
            return sqlFailure(db.lastError());
        for (const QString& statement : statements(readSchema())) {
            if (!query.exec(statement)) {
                const QSqlError error = query.lastError();
                db.rollback();
                return sqlFailure(error);
            }
        }
        if (!db.commit())
            return sqlFailure(db.lastError());
    }
    // Added to the first version's table: older Ledgerlys read and write the store as before, leaving it empty.
    if (*version == SchemaVersion && !hasOrigin &&
        sqlite3_exec(handle, "ALTER TABLE task ADD COLUMN origin TEXT", nullptr, nullptr, nullptr) != SQLITE_OK)
        return sqliteFailure();
    // The meeting column came after origin, and is added the same way.
    if (*version == SchemaVersion) {
        SqlStatement meeting;
        if (meeting.prepare(handle, "SELECT meeting FROM task LIMIT 0").isFailure() &&
            sqlite3_exec(handle, "ALTER TABLE task ADD COLUMN meeting TEXT", nullptr, nullptr, nullptr) != SQLITE_OK)
            return sqliteFailure();
    }
    if (Result<void> index = SearchIndex::ensure(db, indexTables, pending); index.isFailure())
        return failure(index.error().message());
    return {};
}

} // namespace ledgerly
