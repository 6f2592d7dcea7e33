#include "integrations/SlackDayMessage.h"

#include <QLocale>

namespace ledgerly::SlackDayMessage {

QString escaped(QString text)
{
    // & first, or the other two's entities would be escaped again.
    return text.replace(QLatin1Char('&'), QLatin1String("&amp;"))
        .replace(QLatin1Char('<'), QLatin1String("&lt;"))
        .replace(QLatin1Char('>'), QLatin1String("&gt;"));
}

QString text(const DayKey& day, const QStringList& entries)
{
    QStringList lines{QLatin1Char('*') + QLocale().toString(day.date(), QLocale::LongFormat) + QLatin1Char('*')};
    for (const QString& entry : entries) {
        // An entry of several lines stays one item: its line breaks become spaces.
        const QString oneLine = entry.simplified();
        if (!oneLine.isEmpty())
            lines << QStringLiteral("• ") + escaped(oneLine);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace ledgerly::SlackDayMessage
