#pragma once

#include "journal/ReportDay.h"

#include <QList>
#include <QString>
#include <optional>

namespace ledgerly {

// Renders report days as plain text, Markdown, HTML or JSON. Each day is a heading with its entries as a
// list, in the order given; days without an entry to show are left out unless keepEmptyDays. The results
// carry no final line feed.
class ReportFormatter final
{
public:
    enum class Format
    {
        Text,
        Markdown,
        Html,
        Json
    };

    struct Options
    {
        bool includeBinned = false; // binned entries are shown, marked as binned
        bool keepEmptyDays = false; // a day without entries to show still gets its heading (not in JSON)
    };

    // "text", "markdown", "html" or "json"; nothing for any other name.
    static std::optional<Format> parseFormat(const QString& name);

    static QString format(const QList<ReportDay>& days, Format format, Options options);

    // Where an entry came from, by its label: the service's name ("GitHub", "Google Calendar"), "manual"
    // for an entry added by hand, "unknown" for a label of another form.
    static QString source(const std::optional<QString>& label);

private:
    static QString text(const QList<ReportDay>& days, Options options);
    static QString markdown(const QList<ReportDay>& days, Options options);
    static QString html(const QList<ReportDay>& days, Options options);
    static QString json(const QList<ReportDay>& days, Options options);
};

} // namespace ledgerly
