#include "journal/ReportFormatter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>

namespace ledgerly {

namespace {

QList<ReportEntry> shown(const ReportDay& day, ReportFormatter::Options options)
{
    QList<ReportEntry> entries;
    for (const ReportEntry& entry : day.entries) {
        if (options.includeBinned || !entry.binned)
            entries.append(entry);
    }
    return entries;
}

// Calls fn(day, entries) for each day that is shown, with the entries it shows.
template <typename Fn>
void forEachShownDay(const QList<ReportDay>& days, ReportFormatter::Options options, Fn fn)
{
    for (const ReportDay& day : days) {
        const QList<ReportEntry> entries = shown(day, options);
        if (!entries.isEmpty() || options.keepEmptyDays)
            fn(day, entries);
    }
}

// Markdown that shows text as it is: characters that would start emphasis, links, code, HTML or a table
// are escaped everywhere, those that would start a block (a heading, a quote, a nested list) at the start.
QString markdownEscaped(const QString& text)
{
    static const QString inline_ = QStringLiteral("\\`*_[]<>|~");
    QString result;
    result.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (inline_.contains(c))
            result += QLatin1Char('\\');
        result += c;
        if (c == QLatin1Char('\n'))
            result += QStringLiteral("  "); // the next line stays inside the list item
    }
    static const QRegularExpression blockStart(QStringLiteral("^(\\s*)([#+\\-=]|\\d+[.)])"));
    const QRegularExpressionMatch match = blockStart.match(result);
    if (match.hasMatch())
        result.insert(match.capturedEnd(2) - 1, QLatin1Char('\\'));
    return result;
}

QString htmlEscaped(const QString& text)
{
    QString escaped = text.toHtmlEscaped();
    escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return escaped;
}

} // namespace

std::optional<ReportFormatter::Format> ReportFormatter::parseFormat(const QString& name)
{
    if (name == QStringLiteral("text"))
        return Format::Text;
    if (name == QStringLiteral("markdown"))
        return Format::Markdown;
    if (name == QStringLiteral("html"))
        return Format::Html;
    if (name == QStringLiteral("json"))
        return Format::Json;
    return std::nullopt;
}

QString ReportFormatter::format(const QList<ReportDay>& days, Format format, Options options)
{
    switch (format) {
    case Format::Text:
        return text(days, options);
    case Format::Markdown:
        return markdown(days, options);
    case Format::Html:
        return html(days, options);
    case Format::Json:
        return json(days, options);
    }
    return {};
}

QString ReportFormatter::source(const std::optional<QString>& label)
{
    if (!label)
        return QStringLiteral("manual");
    const qsizetype open = label->indexOf(QLatin1Char('('));
    return open > 0 ? label->left(open) : QStringLiteral("unknown");
}

QString ReportFormatter::text(const QList<ReportDay>& days, Options options)
{
    // The form of the one-day copy: "title:" and a line "- text" per entry.
    QStringList blocks;
    forEachShownDay(days, options, [&](const ReportDay& day, const QList<ReportEntry>& entries) {
        QStringList lines;
        for (const ReportEntry& entry : entries)
            lines << QStringLiteral("- ") + entry.text.value_or(QString()) +
                         (entry.binned ? QStringLiteral(" (binned)") : QString());
        blocks << day.title + QStringLiteral(":\n") + lines.join(QLatin1Char('\n'));
    });
    return blocks.join(QStringLiteral("\n\n"));
}

QString ReportFormatter::markdown(const QList<ReportDay>& days, Options options)
{
    QStringList blocks;
    forEachShownDay(days, options, [&](const ReportDay& day, const QList<ReportEntry>& entries) {
        QString block = QStringLiteral("## ") + markdownEscaped(day.title);
        if (!entries.isEmpty())
            block += QLatin1Char('\n');
        for (const ReportEntry& entry : entries) {
            const QString text = markdownEscaped(entry.text.value_or(QString()));
            block += QStringLiteral("\n- ") +
                     (entry.binned ? QStringLiteral("~~") + text + QStringLiteral("~~ (binned)") : text);
        }
        blocks << block;
    });
    return blocks.join(QStringLiteral("\n\n"));
}

QString ReportFormatter::html(const QList<ReportDay>& days, Options options)
{
    // dir="auto" lets a right-to-left entry read from the right inside a left-to-right mail, and back.
    QStringList blocks;
    forEachShownDay(days, options, [&](const ReportDay& day, const QList<ReportEntry>& entries) {
        QString block = QStringLiteral("<h2 dir=\"auto\">") + htmlEscaped(day.title) + QStringLiteral("</h2>");
        if (!entries.isEmpty()) {
            block += QStringLiteral("\n<ul>");
            for (const ReportEntry& entry : entries) {
                const QString text = htmlEscaped(entry.text.value_or(QString()));
                block += QStringLiteral("\n<li dir=\"auto\">") +
                         (entry.binned ? QStringLiteral("<del>") + text + QStringLiteral("</del> (binned)") : text) +
                         QStringLiteral("</li>");
            }
            block += QStringLiteral("\n</ul>");
        }
        blocks << block;
    });
    return blocks.join(QLatin1Char('\n'));
}

QString ReportFormatter::json(const QList<ReportDay>& days, Options options)
{
    // Scripts read this: every key is always present, with the same type (a cleared text is "", a missing
    // label null), and keys come in a fixed order.
    QJsonArray dayArray;
    Options withoutEmpty = options;
    withoutEmpty.keepEmptyDays = false;
    forEachShownDay(days, withoutEmpty, [&](const ReportDay& day, const QList<ReportEntry>& entries) {
        QJsonArray entryArray;
        for (const ReportEntry& entry : entries) {
            entryArray.append(QJsonObject{
                {QStringLiteral("binned"), entry.binned},
                {QStringLiteral("label"), entry.label ? QJsonValue(*entry.label) : QJsonValue(QJsonValue::Null)},
                {QStringLiteral("source"), source(entry.label)},
                {QStringLiteral("text"), entry.text.value_or(QString())},
            });
        }
        dayArray.append(QJsonObject{{QStringLiteral("date"), day.date.toString(Qt::ISODate)},
                                    {QStringLiteral("entries"), entryArray}});
    });
    return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("days"), dayArray}}).toJson()).trimmed();
}

} // namespace ledgerly
