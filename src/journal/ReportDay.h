#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <optional>

namespace ledgerly {

// One entry as a report shows it: a copy of a record's values, so a report can be built on any thread and
// outlives the records it was made from.
struct ReportEntry
{
    std::optional<QString> text; // absent once the user cleared it; shown as the empty text
    std::optional<QString> label;
    bool binned = false;
    std::optional<QString> origin; // where within its source a pulled entry came from (a Git repository's folder)
};

// One day of a report: its date, the heading it is shown under, and its entries in list order.
struct ReportDay
{
    QDate date;
    QString title;
    QList<ReportEntry> entries;
};

} // namespace ledgerly
