#include "app/ReportCommand.h"

#include "core/Clock.h"
#include "integrations/SlackDayMessage.h"
#include "journal/DayKey.h"
#include "journal/DayRange.h"
#include "journal/EntryStore.h"
#include "journal/ReportFormatter.h"
#include "journal/ReportReader.h"

#include <QRegularExpression>
#include <QTextStream>
#include <optional>

namespace ledgerly {

namespace {

// What the command line asks for, or why it cannot be done.
struct Request
{
    DayRange range;
    ReportFormatter::Format format = ReportFormatter::Format::Text;
    bool includeBinned = false;
    bool help = false;
    // --send-to: the channel the day goes to, and --yes: without asking first.
    std::optional<QString> sendTo;
    bool yes = false;
    QString problem;
};

std::optional<QDate> parseDate(const QString& text)
{
    static const QRegularExpression shape(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (!shape.match(text).hasMatch())
        return std::nullopt;
    const QDate date = QDate::fromString(text, Qt::ISODate);
    return date.isValid() ? std::optional(date) : std::nullopt;
}

Request parse(QStringList args, QDate today, const QLocale& locale)
{
    Request request;
    const auto fail = [&request](const QString& problem) {
        request.problem = problem;
        return request;
    };
    // --name=value is the same as --name value.
    QStringList expanded;
    for (const QString& arg : args) {
        const qsizetype equals = arg.indexOf(QLatin1Char('='));
        if (arg.startsWith(QStringLiteral("--")) && equals > 2)
            expanded << arg.left(equals) << arg.mid(equals + 1);
        else
            expanded << arg;
    }

    enum class Kind
    {
        None,
        Day,
        Week,
        FromTo
    } kind = Kind::None;
    std::optional<QDate> day, from, to;
    bool formatGiven = false;
    const auto setKind = [&kind](Kind wanted) {
        if (kind != Kind::None && kind != wanted)
            return false;
        kind = wanted;
        return true;
    };
    // The date of --day or --week may follow it or stand anywhere else on the line; --from and --to take the
    // next argument.
    const auto takeDate = [&](const QString& text, const QString& option, std::optional<QDate>& target) -> QString {
        if (target)
            return QStringLiteral("%1 is given twice").arg(option);
        target = parseDate(text);
        if (!target)
            return QStringLiteral("\"%1\" is not a date (YYYY-MM-DD)").arg(text);
        return {};
    };
    const auto followingValue = [&expanded](qsizetype i) -> std::optional<QString> {
        if (i + 1 >= expanded.size() || expanded.at(i + 1).startsWith(QStringLiteral("--")))
            return std::nullopt;
        return expanded.at(i + 1);
    };

    for (qsizetype i = 0; i < expanded.size(); ++i) {
        const QString& arg = expanded.at(i);
        QString problem;
        if (arg == QStringLiteral("--help") || arg == QStringLiteral("-h")) {
            request.help = true;
            return request;
        } else if (arg == QStringLiteral("--day") || arg == QStringLiteral("--week")) {
            const bool week = arg == QStringLiteral("--week");
            if (!setKind(week ? Kind::Week : Kind::Day)) {
                return fail(week ? QStringLiteral("--week cannot be combined with --day, --from or --to")
                                 : QStringLiteral("--day cannot be combined with --week, --from or --to"));
            }
            if (const std::optional<QString> value = followingValue(i); value && !value->startsWith(QLatin1Char('-')))
                problem = takeDate(expanded.at(++i), arg, day);
        } else if (arg == QStringLiteral("--from") || arg == QStringLiteral("--to")) {
            if (!setKind(Kind::FromTo))
                return fail(QStringLiteral("%1 cannot be combined with --day or --week").arg(arg));
            const std::optional<QString> value = followingValue(i);
            if (!value)
                return fail(QStringLiteral("%1 needs a date (YYYY-MM-DD)").arg(arg));
            ++i;
            problem = takeDate(*value, arg, arg == QStringLiteral("--from") ? from : to);
        } else if (arg == QStringLiteral("--format")) {
            if (formatGiven)
                return fail(QStringLiteral("--format is given twice"));
            formatGiven = true;
            if (i + 1 >= expanded.size())
                return fail(QStringLiteral("--format needs one of text, markdown, html, json"));
            const QString name = expanded.at(++i);
            const std::optional<ReportFormatter::Format> format = ReportFormatter::parseFormat(name);
            if (!format)
                return fail(QStringLiteral("\"%1\" is not a format (text, markdown, html or json)").arg(name));
            request.format = *format;
        } else if (arg == QStringLiteral("--include-binned")) {
            request.includeBinned = true;
        } else if (arg == QStringLiteral("--send-to")) {
            if (request.sendTo)
                return fail(QStringLiteral("--send-to is given twice"));
            if (i + 1 >= expanded.size() || expanded.at(i + 1).trimmed().isEmpty())
                return fail(QStringLiteral("--send-to needs a Slack channel, such as '#standup'"));
            request.sendTo = expanded.at(++i).trimmed();
        } else if (arg == QStringLiteral("--yes")) {
            request.yes = true;
        } else if (!arg.isEmpty() && arg.front().isDigit()) {
            problem = takeDate(arg, QStringLiteral("the date"), day);
        } else {
            return fail(QStringLiteral("\"%1\" is not an option of report").arg(arg));
        }
        if (!problem.isEmpty())
            return fail(problem);
    }

    if (request.yes && !request.sendTo)
        return fail(QStringLiteral("--yes goes with --send-to"));
    if (request.sendTo && (kind == Kind::Week || kind == Kind::FromTo || formatGiven || request.includeBinned))
        return fail(QStringLiteral("--send-to sends one day as Slack shows it: it goes with a date or --day only"));
    switch (kind) {
    case Kind::None:
        request.range = DayRange(day.value_or(today), day.value_or(today));
        break;
    case Kind::Day:
        if (!day)
            return fail(QStringLiteral("--day needs a date (YYYY-MM-DD)"));
        request.range = DayRange(*day, *day);
        break;
    case Kind::Week:
        request.range = DayRange::week(day.value_or(today), locale.firstDayOfWeek());
        break;
    case Kind::FromTo:
        if (day)
            return fail(QStringLiteral("a date of its own does not go with --from and --to"));
        if (!from || !to)
            return fail(QStringLiteral("--from and --to go together"));
        if (*from > *to)
            return fail(QStringLiteral("--from %1 is after --to %2")
                            .arg(from->toString(Qt::ISODate), to->toString(Qt::ISODate)));
        request.range = DayRange(*from, *to);
        break;
    }
    return request;
}

} // namespace

ReportCommand::ReportCommand(QString storePath, QDate today, QLocale locale)
    : m_storePath(std::move(storePath))
    , m_today(today)
    , m_locale(std::move(locale))
{}

ReportCommand ReportCommand::forThisUser()
{
    return ReportCommand(EntryStore::defaultPath(QStringLiteral("Ledgerly")), DayKey::today(SystemClock()).date(),
                         QLocale());
}

QString ReportCommand::usage()
{
    return QStringLiteral("Usage: ledgerly report [--day DATE | --week [DATE] | --from DATE --to DATE]\n"
                          "                       [--format text|markdown|html|json] [--include-binned]\n"
                          "       ledgerly report [--day DATE] --send-to CHANNEL [--yes]\n"
                          "Prints the entries of the named days (today without one) from Ledgerly's entry store.\n"
                          "--send-to posts the day to a Slack channel instead, after showing the message and asking\n"
                          "(--yes: without asking); Slack must be connected in Ledgerly.\n"
                          "DATE is YYYY-MM-DD, after --day or --week or anywhere on the line; a week starts on the\n"
                          "first day of the week of your locale.\n");
}

int ReportCommand::run(const QStringList& arguments, QTextStream& out, QTextStream& err, const DaySender& send) const
{
    const Request request = parse(arguments.mid(1), m_today, m_locale);
    if (request.help) {
        out << usage();
        return Done;
    }
    if (!request.problem.isEmpty()) {
        err << "ledgerly report: " << request.problem << "\n" << usage();
        return BadUsage;
    }

    const Result<QList<ReportDay>> days = ReportReader(m_storePath).read(request.range);
    if (days.isFailure()) {
        err << "ledgerly report: " << days.error().message() << "\n";
        return StoreFailed;
    }
    if (request.sendTo) {
        QStringList entries;
        for (const ReportDay& day : days.value()) {
            for (const ReportEntry& entry : day.entries) {
                if (!entry.binned && !entry.text.value_or(QString()).trimmed().isEmpty())
                    entries << *entry.text;
            }
        }
        if (entries.isEmpty()) {
            err << "ledgerly report: " << request.range.first().toString(Qt::ISODate)
                << " has no entries to send; nothing was sent.\n";
            return NotSent;
        }
        if (!send) {
            err << "ledgerly report: sending is not available here.\n";
            return NotSent;
        }
        return send(*request.sendTo, SlackDayMessage::text(DayKey(request.range.first()), entries), request.yes);
    }

    ReportFormatter::Options options;
    options.includeBinned = request.includeBinned;
    // Entry texts come from other people too (titles of pull requests, events, commits): nothing in them may
    // steer the terminal or forge a line of the report.
    options.forTerminal = true;
    const QString report = ReportFormatter::format(days.value(), request.format, options);
    // A range without entries prints nothing at all, so scripts can test for empty output.
    bool anyShown = false;
    for (const ReportDay& day : days.value()) {
        for (const ReportEntry& entry : day.entries)
            anyShown = anyShown || ReportFormatter::isShown(entry, options);
    }
    if (anyShown)
        out << report << "\n";
    return Done;
}

} // namespace ledgerly
