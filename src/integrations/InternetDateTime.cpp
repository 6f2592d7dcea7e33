#include "integrations/InternetDateTime.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace ledgerly::InternetDateTime {

std::optional<QDateTime> parse(const QString& text)
{
    static const QRegularExpression form(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:(Z)|([+-])(\d{2}):(\d{2}))$)"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const auto number = [&match](int group) { return match.capturedView(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    const QTime time(number(4), number(5), number(6));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offset = 0;
    if (!match.hasCaptured(7)) {
        const int hours = number(9);
        const int minutes = number(10);
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offset = (hours * 60 + minutes) * 60 * (match.capturedView(8) == QLatin1String("-") ? -1 : 1);
    }
    const QDateTime moment(date, time, QTimeZone(offset));
    if (!moment.isValid())
        return std::nullopt;
    return moment.toUTC();
}

QString write(const QDateTime& moment)
{
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

} // namespace ledgerly::InternetDateTime
