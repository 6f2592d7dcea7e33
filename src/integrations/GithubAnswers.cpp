#include "integrations/GithubAnswers.h"

#include "platform/oauth2/OAuth2Error.h"

#include <QCoreApplication>
#include <QLocale>
#include <algorithm>

namespace ledgerly::GithubAnswers {

namespace {

std::optional<qint64> headerNumber(const OAuth2Response& response, const QByteArray& name)
{
    bool isNumber = false;
    const qint64 value = response.header(name).trimmed().toLongLong(&isNumber);
    return isNumber ? std::optional<qint64>(value) : std::nullopt;
}

bool limitUsedUp(const OAuth2Response& response)
{
    return headerNumber(response, "X-RateLimit-Remaining") == 0;
}

} // namespace

bool isRateLimited(const OAuth2Response& response)
{
    if (response.error())
        return false;
    const int status = response.statusCode();
    return status == 429 ||
           (status == 403 && (limitUsedUp(response) || !response.header("Retry-After").trimmed().isEmpty()));
}

std::optional<qint64> secondsUntilRetry(const OAuth2Response& response, const QDateTime& now)
{
    if (const std::optional<qint64> retryAfter = OAuth2Error::retryAfterSeconds(response.header("Retry-After"), now))
        return retryAfter;
    const std::optional<qint64> reset = headerNumber(response, "X-RateLimit-Reset");
    if (!limitUsedUp(response) || !reset || *reset <= 0)
        return std::nullopt;
    return std::max<qint64>(0, *reset - now.toSecsSinceEpoch());
}

Result<QByteArray> body(const OAuth2Response& response, const QDateTime& now)
{
    if (!isRateLimited(response))
        return response.body();
    const std::optional<qint64> wait = secondsUntilRetry(response, now);
    if (response.statusCode() == 429)
        return OAuth2Error::make(OAuth2Error::HttpStatus,
                                 OAuth2Error::statusDescription(response.service(), 429, wait));
    const QString hint = wait ? OAuth2Error::waitDescription(*wait, now)
                              : QCoreApplication::translate("GitHub", "Wait a while, then pull again.");
    return OAuth2Error::make(OAuth2Error::HttpStatus,
                             QCoreApplication::translate("GitHub", "%1 answered 403 Forbidden: its rate limit is used "
                                                                   "up.")
                                     .arg(response.service()) +
                                 QLatin1Char(' ') + hint);
}

std::optional<QString> unreadableReason(const OAuth2Response& response)
{
    if (response.error() || isRateLimited(response))
        return std::nullopt;
    const int status = response.statusCode();
    if (status != 404 && status != 403 && status != 410 && status != 422)
        return std::nullopt;
    return QString::number(status) + QLatin1Char(' ') + OAuth2Error::reasonPhrase(status);
}

} // namespace ledgerly::GithubAnswers
