#pragma once

#include "journal/ReportDay.h"

#include <QList>
#include <QString>
#include <optional>

namespace ledgerly {

// Renders report days as plain text, Markdown, HTML or JSON. Each day is a heading with its entries as a
// list, in the order given; an entry whose text is empty (or only spaces) is never shown, and days without
// an entry to show are left out unless keepEmptyDays. The results carry no final line feed.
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
        // For a terminal: control characters (line breaks included), DEL, C1 controls and bidirectional
        // embeddings, overrides and isolates in texts are written as \u escapes outside JSON, which escapes them
        // anyway; HTML items name their entry's source.
        bool forTerminal = false;
    };

    // "text", "markdown", "html" or "json"; nothing for any other name.
    static std::optional<Format> parseFormat(const QString& name);

    static QString format(const QList<ReportDay>& days, Format format, Options options);

    // Where an entry came from, by its label: the service's name ("GitHub", "Google Calendar"), "Git" for a
    // commit's hash, "manual" for an entry added by hand, "unknown" for a label of another form.
    static QString source(const std::optional<QString>& label);
    // The source as a user reads it: "Git (ledgerly)" with an origin, else as source() names it.
    static QString sourceShown(const std::optional<QString>& label, const std::optional<QString>& origin);
    // Whether options show entry.
    static bool isShown(const ReportEntry& entry, Options options);
    // text with every character that could steer a terminal or reorder what it shows written as \u escapes.
    static QString visibleControls(const QString& text);

private:
    static QString text(const QList<ReportDay>& days, Options options);
    static QString markdown(const QList<ReportDay>& days, Options options);
    static QString html(const QList<ReportDay>& days, Options options);
    static QString json(const QList<ReportDay>& days, Options options);
};

} // namespace ledgerly
