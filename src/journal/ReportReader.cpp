#include "journal/ReportReader.h"

#include "journal/DayKey.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUuid>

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

QString ReportReader::readStatement()
{
    // The store's list order is the date order; rows of equal date keep the order they were written in.
    return QStringLiteral("SELECT day, label, text, binned FROM task WHERE day BETWEEN :first AND :last "
                          "ORDER BY day, date, pk");
}

Result<QList<ReportDay>> ReportReader::read(const DayRange& range) const
{
    if (!QFileInfo(m_path).isFile()) {
        return Error(
            QStringLiteral("Ledgerly.Report"), StoreMissing,
            QStringLiteral("There is no entry store at %1 (Ledgerly has not saved an entry yet).").arg(m_path));
    }

    Result<QList<ReportDay>> result = readFrom(m_path, QString(), range);
    // A reader of a write-ahead log needs its side files, which a read-only folder (a backup, a read-only
    // mount) cannot hold. Without a log there is no save in progress and no writer: the file is read as it is.
    if (result.isFailure() && !QFileInfo::exists(m_path + QStringLiteral("-wal")))
        result = readFrom(QUrl::fromLocalFile(m_path).toString(QUrl::FullyEncoded) + QStringLiteral("?immutable=1"),
                          QStringLiteral(";QSQLITE_OPEN_URI"), range);
    return result;
}

Result<QList<ReportDay>> ReportReader::readFrom(const QString& databaseName, const QString& moreOptions,
                                                const DayRange& range) const
{
    const auto failure = [this](const QString& why) {
        return Error(QStringLiteral("Ledgerly.Report"), StoreUnreadable,
                     QStringLiteral("The entry store %1 cannot be read: %2").arg(m_path, why));
    };
    const QString connection = QStringLiteral("ledgerly-report-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    Result<QList<ReportDay>> result = QList<ReportDay>();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(databaseName);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000") + moreOptions);
        result = [&]() -> Result<QList<ReportDay>> {
            if (!db.open())
                return failure(sqlText(db.lastError()));
            QSqlQuery query(db);
            query.setForwardOnly(true);
            if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
                return failure(sqlText(query.lastError()));
            const int version = query.value(0).toInt();
            if (version > NewestSchemaVersion)
                return failure(QStringLiteral("it was written by a newer version of Ledgerly"));
            if (version < 1)
                return failure(QStringLiteral("it is not an entry store of Ledgerly"));
            query.finish();

            // One statement is one read transaction in SQLite already; the explicit one keeps it so if the
            // reading ever takes more than one statement.
            if (!db.transaction())
                return failure(sqlText(db.lastError()));
            query.prepare(readStatement());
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
