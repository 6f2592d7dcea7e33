#include "journal/EntryStore.h"

#include "journal/EntryContext.h"
#include "journal/SearchIndex.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUuid>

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
    const QString folder = QFileInfo(m_path).absolutePath();
    const bool folderExisted = QFileInfo::exists(folder);
    if (!QDir().mkpath(folder))
        return failure(QStringLiteral("its folder cannot be created"));
    if (!folderExisted)
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!QFileInfo::exists(m_path)) {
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

    QSqlQuery query(db);
    // Everything is checked before anything is written: a file that is not an entry store, or one that
    // another process holds, is left exactly as it was found.
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return sqlFailure(query.lastError());
    const int version = query.value(0).toInt();
    if (version > SchemaVersion)
        return failure(QStringLiteral("it was written by a newer version of Ledgerly"));
    if (version == 0) {
        // A new file is empty; a database with tables of its own belongs to someone else.
        if (!query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) || !query.next())
            return sqlFailure(query.lastError());
        if (query.value(0).toInt() != 0)
            return failure(QStringLiteral("it is not an entry store of Ledgerly"));
    } else if (!query.exec(QStringLiteral("SELECT pk, id, date, day, label, text, binned FROM task LIMIT 0"))) {
        return failure(
            QStringLiteral("it is not an entry store of Ledgerly (%1)").arg(query.lastError().databaseText()));
    }
    query.finish();

    // A write lock for a moment proves that no other process holds the store.
    if (!query.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return sqlFailure(query.lastError());
    query.exec(QStringLiteral("ROLLBACK"));

    if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !query.next())
        return sqlFailure(query.lastError());
    if (query.value(0).toString().compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0)
        return failure(QStringLiteral("its journal cannot be switched to write-ahead logging"));
    query.finish();
    // Every save reaches the disk before it counts as done.
    if (!query.exec(QStringLiteral("PRAGMA synchronous=FULL")))
        return sqlFailure(query.lastError());

    if (version < SchemaVersion) {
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
    if (Result<void> index = SearchIndex::ensure(db); index.isFailure())
        return failure(index.error().message());
    return {};
}

} // namespace ledgerly
