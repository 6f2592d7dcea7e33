#pragma once

#include "core/Result.h"
#include "platform/oauth2/OAuth2Response.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

namespace ledgerly {

// How a service's answers read beyond their status, for every service that pulls over HTTP: its rate limits
// (429, or 403 where the service says so in headers or words), and 404, 403, 410 and 422 for one item (a
// pull request, a merge request, a commit) meaning that item is gone or out of reach, not that the service
// failed. A server behind a proxy that answers with a web page is named as such.
namespace ServiceAnswers {

// The headers and words with which a service says that its rate limit is used up.
struct RateLimitStyle
{
    // The requests left (0 when used up) and the moment, in epoch seconds, the limit resets.
    QByteArray remainingHeader;
    QByteArray resetHeader;
    // Words of a 403's body that mean a rate limit even without either header; empty: none.
    QByteArray limitWords;
    // How long to wait when a limit says neither when it resets nor how long to wait, if the service says.
    std::optional<qint64> defaultWaitSeconds;
};

// The service refuses requests until its rate limit resets: 429, or 403 with the remaining requests at 0, a
// Retry-After, or the style's words in its body.
bool isRateLimited(const OAuth2Response& response, const RateLimitStyle& style);

// The seconds from now until the service takes requests again: Retry-After, else the reset header (epoch
// seconds) when the limit is used up, else the style's default wait for a limit; nothing when none applies.
std::optional<qint64> secondsUntilRetry(const OAuth2Response& response, const RateLimitStyle& style,
                                        const QDateTime& now);

// The body of a successful answer. Fails as OAuth2Response::body does, except that a rate limit says when to
// pull again ("GitHub answered 403 Forbidden: its rate limit is used up. Try again in 12 minutes.") and a web
// page where JSON was asked for says that something stands in front of the service's API.
Result<QByteArray> body(const OAuth2Response& response, const RateLimitStyle& style, const QDateTime& now);

// Why one item cannot be read, as "404 Not Found": deleted, access lost, a force-pushed commit. Nothing for a
// success, a rate limit or any other failure.
std::optional<QString> unreadableReason(const OAuth2Response& response, const RateLimitStyle& style);

} // namespace ServiceAnswers

} // namespace ledgerly
