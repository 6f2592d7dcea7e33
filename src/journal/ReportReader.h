#pragma once

#include "core/Result.h"
#include "journal/DayRange.h"
#include "journal/ReportDay.h"

#include <QList>
#include <QString>

namespace ledgerly {

// Reads days of an entry store for a report, beside a Ledgerly that may be running: the file is opened
// read-only (nothing is ever written, created or recovered into it) and a range is read in one read
// transaction, so a save in progress is either wholly in the report or not at all.
class ReportReader final
{
public:
    enum ErrorCode
    {
        StoreMissing = 1,
        StoreUnreadable = 2
    };

    explicit ReportReader(QString storePath);

    // The days of range that have entries, oldest first, each titled with its ISO date and holding its
    // entries (binned ones included) in list order.
    Result<QList<ReportDay>> read(const DayRange& range) const;

    // The statement read runs (its plan is checked by the tests); without the origin, for a store older than it.
    static QString readStatement(bool withOrigin = true);

private:
    // Sets sqliteCode to SQLite's result code of a failure to open or to begin reading.
    Result<QList<ReportDay>> readFrom(const QString& databaseName, const QString& moreOptions, const DayRange& range,
                                      int* sqliteCode) const;

    QString m_path;
};

} // namespace ledgerly
