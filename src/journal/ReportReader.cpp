#include "journal/ReportReader.h"

#include "journal/DayKey.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUuid>
#include <sqlite3.h>

namespace ledgerly {

namespace {

constexpr int NewestSchemaVersion = 1;

QString sqlText(const QSqlError& error)
{
    return error.databaseText().isEmpty() ? error.text() : error.databaseText();
}

} // namespace

ReportReader::ReportReader(QString storePath)
    : m_path(std::move(storePath))
{}

QString ReportReader::readStatement(bool withOrigin)
{
    // The store's list order is the date order; rows of equal date keep the order they were written in.
    return QStringLiteral("SELECT day, label, text, binned, %1 FROM task WHERE day BETWEEN :first AND :last "
                          "ORDER BY day, date, pk")
        .arg(withOrigin ? QStringLiteral("origin") : QStringLiteral("NULL"));
}

Result<QList<ReportDay>> ReportReader::read(const DayRange& range) const
{
    if (!QFileInfo(m_path).isFile()) {
        return Error(
            QStringLiteral("Ledgerly.Report"), StoreMissing,
            QStringLiteral("There is no entry store at %1 (Ledgerly has not saved an entry yet).").arg(m_path));
    }

    int sqliteCode = SQLITE_OK;
    Result<QList<ReportDay>> result = readFrom(m_path, QString(), range, &sqliteCode);
    // A reader of a write-ahead log needs its side files, which a read-only folder (a backup, a read-only
    // mount) cannot hold: SQLite cannot open them, or finds the folder read-only. Without a log or a rollback
    // journal there is no save in progress and none to undo, and the file is read as it is. Any other
    // failure, or a journal beside the file (a save that broke off, which only a writer may roll back), is
    // the answer: read as it is, the file would be a save half done.
    const int primary = sqliteCode & 0xff;
    if (result.isFailure() && (primary == SQLITE_CANTOPEN || primary == SQLITE_READONLY) &&
        !QFileInfo::exists(m_path + QStringLiteral("-wal")) && !QFileInfo::exists(m_path + QStringLiteral("-journal")))
        result = readFrom(QUrl::fromLocalFile(m_path).toString(QUrl::FullyEncoded) + QStringLiteral("?immutable=1"),
                          QStringLiteral(";QSQLITE_OPEN_URI"), range, &sqliteCode);
    return result;
}

Result<QList<ReportDay>> ReportReader::readFrom(const QString& databaseName, const QString& moreOptions,
                                                const DayRange& range, int* sqliteCode) const
{
    const auto failure = [this](const QString& why) {
        return Error(QStringLiteral("Ledgerly.Report"), StoreUnreadable,
                     QStringLiteral("The entry store %1 cannot be read: %2").arg(m_path, why));
    };
    // Qt's driver reports SQLite's result code as the error's native code.
    const auto sqlFailure = [&failure, sqliteCode](const QSqlError& error) {
        *sqliteCode = error.nativeErrorCode().toInt();
        return failure(sqlText(error));
    };
    const QString connection = QStringLiteral("ledgerly-report-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    Result<QList<ReportDay>> result = QList<ReportDay>();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(databaseName);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000") + moreOptions);
        result = [&]() -> Result<QList<ReportDay>> {
            if (!db.open())
                return sqlFailure(db.lastError());
            QSqlQuery query(db);
            query.setForwardOnly(true);
            if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
                return sqlFailure(query.lastError());
            const int version = query.value(0).toInt();
            if (version > NewestSchemaVersion)
                return failure(QStringLiteral("it was written by a newer version of Ledgerly"));
            if (version < 1)
                return failure(QStringLiteral("it is not an entry store of Ledgerly"));
            query.finish();

            // The look at the columns and the read in one read transaction: both see the same file.
            if (!db.transaction())
                return failure(sqlText(db.lastError()));
            // A store no Ledgerly has opened since entries got their origin lacks the column.
            if (!query.exec(QStringLiteral("SELECT count(*) FROM pragma_table_info('task') WHERE name = 'origin'")) ||
                !query.next()) {
                const QString why = sqlText(query.lastError());
                db.rollback();
                return failure(why);
            }
            const bool withOrigin = query.value(0).toInt() > 0;
            query.finish();
            query.prepare(readStatement(withOrigin));
            query.bindValue(QStringLiteral(":first"), DayKey(range.first()).stored().toMSecsSinceEpoch());
            query.bindValue(QStringLiteral(":last"), DayKey(range.last()).stored().toMSecsSinceEpoch());
            if (!query.exec()) {
                const QString why = sqlText(query.lastError());
                db.rollback();
                return failure(why);
            }
            QList<ReportDay> days;
            while (query.next()) {
                const QDate date =
                    DayKey::fromStored(QDateTime::fromMSecsSinceEpoch(query.value(0).toLongLong(), Qt::UTC)).date();
                if (days.isEmpty() || days.constLast().date != date)
                    days.append(ReportDay{date, date.toString(Qt::ISODate), {}});
                days.last().entries.append(ReportEntry{
                    query.value(2).isNull() ? std::nullopt : std::optional(query.value(2).toString()),
                    query.value(1).isNull() ? std::nullopt : std::optional(query.value(1).toString()),
                    query.value(3).toInt() != 0,
                    query.value(4).isNull() ? std::nullopt : std::optional(query.value(4).toString()),
                });
            }
            if (query.lastError().isValid()) {
                const QString why = sqlText(query.lastError());
                db.rollback();
                return failure(why);
            }
            query.finish();
            db.commit();
            return days;
        }();
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return result;
}

} // namespace ledgerly
