#include "platform/oauth2/OAuth2Error.h"

#include <QCoreApplication>
#include <QLocale>
#include <algorithm>

namespace ledgerly::OAuth2Error {

Error make(Code code, QString description)
{
    return Error(QString::fromLatin1(Domain), code, std::move(description));
}

QString reasonPhrase(int status)
{
    switch (status) {
    case 400:
        return QStringLiteral("Bad Request");
    case 401:
        return QStringLiteral("Unauthorized");
    case 402:
        return QStringLiteral("Payment Required");
    case 403:
        return QStringLiteral("Forbidden");
    case 404:
        return QStringLiteral("Not Found");
    case 405:
        return QStringLiteral("Method Not Allowed");
    case 406:
        return QStringLiteral("Not Acceptable");
    case 408:
        return QStringLiteral("Request Timeout");
    case 409:
        return QStringLiteral("Conflict");
    case 410:
        return QStringLiteral("Gone");
    case 413:
        return QStringLiteral("Content Too Large");
    case 415:
        return QStringLiteral("Unsupported Media Type");
    case 422:
        return QStringLiteral("Unprocessable Content");
    case 429:
        return QStringLiteral("Too Many Requests");
    case 500:
        return QStringLiteral("Internal Server Error");
    case 501:
        return QStringLiteral("Not Implemented");
    case 502:
        return QStringLiteral("Bad Gateway");
    case 503:
        return QStringLiteral("Service Unavailable");
    case 504:
        return QStringLiteral("Gateway Timeout");
    default:
        return {};
    }
}

QString waitDescription(qint64 seconds, const QDateTime& now)
{
    if (seconds <= 1)
        return QCoreApplication::translate("OAuth2", "Try again now.");
    if (seconds < 90)
        return QCoreApplication::translate("OAuth2", "Try again in %1 seconds.").arg(seconds);
    const qint64 minutes = (seconds + 59) / 60;
    if (minutes < 120)
        return QCoreApplication::translate("OAuth2", "Try again in %1 minutes.").arg(minutes);
    if (seconds < 24 * 3600)
        return QCoreApplication::translate("OAuth2", "Try again after %1.")
            .arg(QLocale().toString(now.addSecs(seconds).toLocalTime().time(), QLocale::ShortFormat));
    return QCoreApplication::translate("OAuth2", "Try again after %1.")
        .arg(QLocale().toString(now.addSecs(seconds).toLocalTime(), QLocale::ShortFormat));
}

std::optional<qint64> retryAfterSeconds(const QByteArray& value, const QDateTime& now)
{
    const QByteArray trimmed = value.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    bool isNumber = false;
    const qint64 seconds = trimmed.toLongLong(&isNumber);
    if (isNumber)
        return seconds >= 0 ? std::optional<qint64>(seconds) : std::nullopt;
    // An HTTP date, always in GMT: "Wed, 21 Oct 2026 07:28:00 GMT" (Qt reads the zone only as an offset).
    QString date = QString::fromLatin1(trimmed);
    if (date.endsWith(QLatin1String(" GMT")))
        date = date.chopped(3) + QStringLiteral("+0000");
    const QDateTime moment = QDateTime::fromString(date, Qt::RFC2822Date);
    if (!moment.isValid())
        return std::nullopt;
    return std::max<qint64>(0, now.secsTo(moment));
}

QString statusDescription(const QString& service, int status, std::optional<qint64> retryAfter, const QDateTime& now)
{
    const QString phrase = reasonPhrase(status);
    QString text =
        phrase.isEmpty()
            ? QCoreApplication::translate("OAuth2", "%1 answered with status %2.").arg(service).arg(status)
            : QCoreApplication::translate("OAuth2", "%1 answered %2 %3.").arg(service).arg(status).arg(phrase);
    if (status == 401 || status == 403)
        text += QLatin1Char(' ') +
                QCoreApplication::translate("OAuth2", "Remove %1 under Integrations and sign in again.").arg(service);
    else if (retryAfter && (status == 429 || status >= 500))
        text += QLatin1Char(' ') + waitDescription(*retryAfter, now);
    else if (status == 429)
        text += QLatin1Char(' ') + QCoreApplication::translate("OAuth2", "Wait a while, then pull again.");
    else if (status >= 500)
        text += QLatin1Char(' ') + QCoreApplication::translate("OAuth2", "Try again later.");
    return text;
}

QString sanitized(const QString& text, int max)
{
    QString clean;
    clean.reserve(std::min<qsizetype>(text.size(), max));
    for (const QChar c : text) {
        if (clean.size() >= max)
            break;
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            continue;
        clean.append(c);
    }
    return clean.simplified();
}

} // namespace ledgerly::OAuth2Error
