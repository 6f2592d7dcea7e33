#include "app/CommandLine.h"

#include <QCoreApplication>

namespace ledgerly {

CommandLine CommandLine::parse(const QStringList& arguments)
{
    CommandLine line;
    if (arguments.value(0) == QLatin1String("help")) {
        line.action = Action::Help;
        return line;
    }
    if (arguments.value(0) == QLatin1String("report")) {
        line.action = Action::Report;
        line.reportArguments = arguments.mid(1);
        return line;
    }
    const auto invalid = [&line](const QString& error) {
        line.action = Action::Invalid;
        line.error = error + QLatin1Char('\n') + usage();
        return line;
    };
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            line.action = Action::Help;
        } else if (argument == QLatin1String("--version")) {
            if (line.action == Action::Run)
                line.action = Action::Version;
        } else if (argument == QLatin1String("--verbose")) {
            line.verbose = true;
        } else if (argument == QLatin1String("--login")) {
            line.login = true;
        } else if (argument.startsWith(QLatin1Char('-'))) {
            return invalid(
                QStringLiteral("ledgerly: unknown option %1 (ledgerly --help lists the options)").arg(argument));
        } else if (!argument.startsWith(QLatin1String("ledgerly:"), Qt::CaseInsensitive) && !argument.isEmpty()) {
            // A mistyped command must not start Ledgerly nor reach the running one.
            return invalid(QStringLiteral("ledgerly: %1 is neither a command, an option nor a ledgerly: link")
                               .arg(argument.left(200)));
        } else if (!line.url.isEmpty()) {
            return invalid(QStringLiteral("ledgerly: one link at a time, not %1 and %2").arg(line.url, argument));
        } else {
            line.url = argument;
        }
    }
    return line;
}

QString CommandLine::usage()
{
    return QStringLiteral(
        "Usage: ledgerly [--verbose] [--login] [ledgerly:URL]\n"
        "       ledgerly report [--day D | --week [D] | --from D --to D] [--format text|markdown|html|json]\n"
        "                       [--include-binned]\n"
        "       ledgerly help | --help | --version\n");
}

QString CommandLine::helpText()
{
    return usage() +
           QStringLiteral(
               "\n"
               "Keeps a list of what you did each day, in the tray. Run again, it opens the running Ledgerly's panel;\n"
               "with a ledgerly: URL (a sign-in coming back from the browser) it hands the URL to it.\n"
               "\n"
               "Options:\n"
               "  --verbose   log what Ledgerly does on standard error\n"
               "  --login     started at login: do not open the panel\n"
               "  --version   print the version and exit\n"
               "  -h, --help  print this text and exit\n"
               "\n"
               "report prints the entries of local days (D: YYYY-MM-DD; default today) from the entry store.\n");
}

} // namespace ledgerly
