#pragma once

#include <QDate>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <functional>

class QTextStream;

namespace ledgerly {

// `ledgerly report`: prints days of the entry store in one of the report formats. It only reads the store
// (beside a running Ledgerly or without one) and never talks to a running instance.
class ReportCommand final
{
public:
    // Exit statuses.
    enum Status
    {
        Done = 0,
        StoreFailed = 1,
        BadUsage = 2,
        // --send-to: Slack refused or could not be reached; the user said no, or the day had nothing to send.
        SendFailed = 3,
        NotSent = 4
    };

    // Posts message to channel (asking first unless confirmed) and returns an exit status; what --send-to runs.
    using DaySender = std::function<int(const QString& channel, const QString& message, bool confirmed)>;

    // today is the day reported when no day is named; locale gives the first day of a week.
    ReportCommand(QString storePath, QDate today, QLocale locale);

    // The command over this user's entry store, today and locale.
    static ReportCommand forThisUser();

    // The command's usage, one option a line.
    static QString usage();

    // Runs the command line (without the program name, starting with "report"). The report goes to out,
    // problems to err; returns the exit status.
    // With --send-to, the day's message goes to send instead.
    int run(const QStringList& arguments, QTextStream& out, QTextStream& err, const DaySender& send = {}) const;

private:
    QString m_storePath;
    QDate m_today;
    QLocale m_locale;
};

} // namespace ledgerly
