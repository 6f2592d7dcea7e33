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
        if (ReportFormatter::isShown(entry, options))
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

// Markdown that shows text as it is: characters that would start emphasis, links, code, HTML, an entity or a
// table are escaped everywhere, those that would start a block (a heading, a quote, a nested list) at the
// start of every line. Each line break (CR, LF or both, as Markdown reads them) continues the list item.
QString markdownEscaped(const QString& text)
{
    static const QString inline_ = QStringLiteral("\\`*_[]<>|~&");
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    static const QRegularExpression blockStart(QStringLiteral("^(\\s*)([#+\\-=]|\\d+[.)])"));
    QStringList lines;
    for (const QString& line : text.split(lineBreak)) {
        QString escaped;
        escaped.reserve(line.size() + 8);
        for (const QChar c : line) {
            if (inline_.contains(c))
                escaped += QLatin1Char('\\');
            escaped += c;
        }
        const QRegularExpressionMatch match = blockStart.match(escaped);
        if (match.hasMatch())
            escaped.insert(match.capturedEnd(2) - 1, QLatin1Char('\\'));
        lines << escaped;
    }
    return lines.join(QStringLiteral("\n  ")); // the next line stays inside the list item
}

// C0 controls (line breaks and tabs too), DEL, C1 controls (U+009B is a CSI of its own), the embeddings,
// overrides and isolates that reorder a line, and the line and paragraph separators.
bool steersTerminals(char16_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) ||
           c == 0x2028 || c == 0x2029;
}

// text with each character for which escape(c) holds written as \u and four hexadecimal digits.
template <typename Escape>
QString escapedWhere(const QString& text, Escape escape)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (escape(c.unicode()))
            result += QStringLiteral("\\u%1").arg(uint(c.unicode()), 4, 16, QLatin1Char('0'));
        else
            result += c;
    }
    return result;
}

// What an entry's text and a day's title become in a format other than JSON.
QString shownText(const QString& text, ReportFormatter::Options options)
{
    return options.forTerminal ? ReportFormatter::visibleControls(text) : text;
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
    // A commit's name: SHA-1 or SHA-256, in hexadecimal.
    static const QRegularExpression commit(QStringLiteral("^(?:[0-9a-f]{40}|[0-9a-f]{64})$"));
    if (commit.match(*label).hasMatch())
        return QStringLiteral("Git");
    const qsizetype open = label->indexOf(QLatin1Char('('));
    return open > 0 ? label->left(open) : QStringLiteral("unknown");
}

QString ReportFormatter::sourceShown(const std::optional<QString>& label, const std::optional<QString>& origin)
{
    const QString name = source(label);
    return origin ? QStringLiteral("%1 (%2)").arg(name, *origin) : name;
}

bool ReportFormatter::isShown(const ReportEntry& entry, Options options)
{
    return (options.includeBinned || !entry.binned) && entry.text && !entry.text->trimmed().isEmpty();
}

QString ReportFormatter::visibleControls(const QString& text)
{
    return escapedWhere(text, steersTerminals);
}

QString ReportFormatter::text(const QList<ReportDay>& days, Options options)
{
    // The form of the one-day copy: "title:" and a line "- text" per entry.
    QStringList blocks;
    forEachShownDay(days, options, [&](const ReportDay& day, const QList<ReportEntry>& entries) {
        QStringList lines;
        for (const ReportEntry& entry : entries)
            lines << QStringLiteral("- ") + shownText(entry.text.value_or(QString()), options) +
                         (entry.binned ? QStringLiteral(" (binned)") : QString());
        blocks << shownText(day.title, options) + QStringLiteral(":\n") + lines.join(QLatin1Char('\n'));
    });
    return blocks.join(QStringLiteral("\n\n"));
}

QString ReportFormatter::markdown(const QList<ReportDay>& days, Options options)
{
    QStringList blocks;
    forEachShownDay(days, options, [&](const ReportDay& day, const QList<ReportEntry>& entries) {
        QString block = QStringLiteral("## ") + markdownEscaped(shownText(day.title, options));
        if (!entries.isEmpty())
            block += QLatin1Char('\n');
        for (const ReportEntry& entry : entries) {
            const QString text = markdownEscaped(shownText(entry.text.value_or(QString()), options));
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
        QString block =
            QStringLiteral("<h2 dir=\"auto\">") + htmlEscaped(shownText(day.title, options)) + QStringLiteral("</h2>");
        if (!entries.isEmpty()) {
            block += QStringLiteral("\n<ul>");
            for (const ReportEntry& entry : entries) {
                const QString text = htmlEscaped(shownText(entry.text.value_or(QString()), options));
                // A report names where a pulled entry came from; a copy, which others read, does not.
                const QString title =
                    options.forTerminal && entry.label
                        ? QStringLiteral(" title=\"%1\"")
                              .arg(htmlEscaped(visibleControls(sourceShown(entry.label, entry.origin))))
                        : QString();
                block += QStringLiteral("\n<li dir=\"auto\"") + title + QLatin1Char('>') +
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
                {QStringLiteral("origin"), entry.origin ? QJsonValue(*entry.origin) : QJsonValue(QJsonValue::Null)},
                {QStringLiteral("source"), source(entry.label)},
                {QStringLiteral("text"), entry.text.value_or(QString())},
            });
        }
        dayArray.append(QJsonObject{{QStringLiteral("date"), day.date.toString(Qt::ISODate)},
                                    {QStringLiteral("entries"), entryArray}});
    });
    const QString json =
        QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("days"), dayArray}}).toJson()).trimmed();
    // Qt escapes C0 controls only; DEL, C1 and bidirectional controls would reach a terminal as they are.
    // Outside strings there are none, and inside one the escape reads back as the same character.
    return escapedWhere(json, [](char16_t c) { return c >= 0x20 && steersTerminals(c); });
}

} // namespace ledgerly
