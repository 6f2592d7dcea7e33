#pragma once

#include "core/Result.h"
#include "platform/oauth2/OAuth2Response.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

namespace ledgerly {

// How GitHub's answers read beyond their status: its primary rate limit comes as 403 with
// X-RateLimit-Remaining 0 (and its secondary ones as 403 with Retry-After), not only as 429; and 404, 403, 410
// and 422 for one pull request or comparison mean that item is gone or out of reach, not that GitHub failed.
namespace GithubAnswers {

// GitHub refuses requests until its rate limit resets: 429, or 403 with X-RateLimit-Remaining 0 or Retry-After.
bool isRateLimited(const OAuth2Response& response);

// The seconds from now until GitHub takes requests again: Retry-After, else X-RateLimit-Reset (epoch seconds)
// when the limit is used up; nothing when neither can be read.
std::optional<qint64> secondsUntilRetry(const OAuth2Response& response, const QDateTime& now);

// The body of a successful answer. Fails as OAuth2Response::body does, except that a rate limit says when to
// pull again, by either header: "GitHub answered 403 Forbidden: its rate limit is used up. Try again in
// 12 minutes."
Result<QByteArray> body(const OAuth2Response& response, const QDateTime& now);

// Why one item (a pull request, a comparison) cannot be read, as "404 Not Found": a deleted repository, lost
// access, a force-pushed commit. Nothing for a success, a rate limit or any other failure.
std::optional<QString> unreadableReason(const OAuth2Response& response);

} // namespace GithubAnswers

} // namespace ledgerly
