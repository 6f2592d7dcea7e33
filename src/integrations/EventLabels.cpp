#include "integrations/EventLabels.h"

#include "journal/DayKey.h"

#include <QStringList>

namespace ledgerly::EventLabels {

QString capitalized(const QString& text)
{
    QString result = text.toLower();
    bool wordStart = true;
    for (qsizetype i = 0; i < result.size(); ++i) {
        const QChar c = result.at(i);
        if (c.isSpace()) {
            wordStart = true;
            continue;
        }
        if (wordStart && !c.isSurrogate())
            result[i] = c.toUpper();
        wordStart = false;
    }
    return result;
}

QString joinedCapitalized(const QString& text)
{
    QString result;
    for (const QString& piece : text.split(QLatin1Char('_'), Qt::SkipEmptyParts))
        result += capitalized(piece);
    return result;
}

QString labelDay(const QDateTime& moment)
{
    return dayStart(moment).stored().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

QString meetingTitle(const std::optional<QString>& title)
{
    if (!title || title->trimmed().isEmpty())
        return QStringLiteral("(No title)");
    return *title;
}

QString meetingKey(const QDateTime& start, const QString& title)
{
    return start.toUTC().toString(Qt::ISODate) + QLatin1Char(' ') + title.simplified();
}

} // namespace ledgerly::EventLabels
