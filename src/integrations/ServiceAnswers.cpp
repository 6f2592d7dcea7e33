#include "integrations/ServiceAnswers.h"

#include "platform/oauth2/OAuth2Error.h"

#include <QCoreApplication>
#include <algorithm>

namespace ledgerly::ServiceAnswers {

namespace {

std::optional<qint64> headerNumber(const OAuth2Response& response, const QByteArray& name)
{
    if (name.isEmpty())
        return std::nullopt;
    bool isNumber = false;
    const qint64 value = response.header(name).trimmed().toLongLong(&isNumber);
    return isNumber ? std::optional<qint64>(value) : std::nullopt;
}

bool limitUsedUp(const OAuth2Response& response, const RateLimitStyle& style)
{
    return headerNumber(response, style.remainingHeader) == 0;
}

bool saysLimited(const OAuth2Response& response, const RateLimitStyle& style)
{
    return !style.limitWords.isEmpty() && response.data().toLower().contains(style.limitWords.toLower());
}

// A page for people (a proxy's sign-on page, an error page) where the API's JSON was asked for.
bool isWebPage(const OAuth2Response& response)
{
    const QByteArray type = response.header("Content-Type").trimmed().toLower();
    if (type.startsWith("text/html") || type.startsWith("application/xhtml"))
        return true;
    return type.isEmpty() && response.data().trimmed().startsWith('<');
}

} // namespace

bool isRateLimited(const OAuth2Response& response, const RateLimitStyle& style)
{
    if (response.error())
        return false;
    const int status = response.statusCode();
    return status == 429 ||
           (status == 403 && (limitUsedUp(response, style) || !response.header("Retry-After").trimmed().isEmpty() ||
                              saysLimited(response, style)));
}

std::optional<qint64> secondsUntilRetry(const OAuth2Response& response, const RateLimitStyle& style,
                                        const QDateTime& now)
{
    if (const std::optional<qint64> retryAfter = OAuth2Error::retryAfterSeconds(response.header("Retry-After"), now))
        return retryAfter;
    const std::optional<qint64> reset = headerNumber(response, style.resetHeader);
    const bool usedUp = limitUsedUp(response, style);
    if ((usedUp || response.statusCode() == 429) && reset && *reset > 0)
        return std::max<qint64>(0, *reset - now.toSecsSinceEpoch());
    // A limit that says neither when nor how long: the service's own rule of thumb, where it has one.
    if (!usedUp && ((response.statusCode() == 403 && isRateLimited(response, style)) || saysLimited(response, style)))
        return style.defaultWaitSeconds;
    return std::nullopt;
}

Result<QByteArray> body(const OAuth2Response& response, const RateLimitStyle& style, const QDateTime& now)
{
    if (!isRateLimited(response, style)) {
        Result<QByteArray> body = response.body();
        if (body.isSuccess() && isWebPage(response))
            return OAuth2Error::make(OAuth2Error::HttpStatus,
                                     QCoreApplication::translate("Integrations", "%1 at %2 answered with a web page, "
                                                                                 "not its API: a proxy or a sign-on "
                                                                                 "page stands in front of the server.")
                                         .arg(response.service(), response.url().host()));
        return body;
    }
    const std::optional<qint64> wait = secondsUntilRetry(response, style, now);
    if (response.statusCode() == 429)
        return OAuth2Error::make(OAuth2Error::HttpStatus,
                                 OAuth2Error::statusDescription(response.service(), 429, wait, now));
    const QString hint = wait ? OAuth2Error::waitDescription(*wait, now)
                              : QCoreApplication::translate("Integrations", "Wait a while, then pull again.");
    return OAuth2Error::make(OAuth2Error::HttpStatus,
                             QCoreApplication::translate("Integrations", "%1 answered 403 Forbidden: its rate limit "
                                                                         "is used up.")
                                     .arg(response.service()) +
                                 QLatin1Char(' ') + hint);
}

std::optional<QString> unreadableReason(const OAuth2Response& response, const RateLimitStyle& style)
{
    if (response.error() || isRateLimited(response, style))
        return std::nullopt;
    const int status = response.statusCode();
    if (status != 404 && status != 403 && status != 410 && status != 422)
        return std::nullopt;
    return QString::number(status) + QLatin1Char(' ') + OAuth2Error::reasonPhrase(status);
}

} // namespace ledgerly::ServiceAnswers
