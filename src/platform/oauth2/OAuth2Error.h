#pragma once

#include "core/Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

namespace ledgerly {

// The failures of the OAuth 2.0 client, as Error values of the domain "OAuth2". Every description names the
// service and says what the user can do; none carries a token, code, secret or verifier.
namespace OAuth2Error {

inline constexpr auto Domain = "OAuth2";

enum Code
{
    Cancelled = 1,        // the authorisation was aborted
    NotConfigured,        // no client identifier or endpoints
    LoopbackUnavailable,  // no loopback port for the redirect
    NoAuthorization,      // a redirect arrived while no authorisation was running
    NotARedirect,         // the address is not this authorisation's redirect
    StateMismatch,        // the redirect's state is not the one sent
    AuthorizationRefused, // the redirect carries an error
    MissingCode,          // the redirect carries neither code nor error
    TokenRequestFailed,   // the token endpoint refused or could not be reached
    Transport,            // the request did not get an answer
    HttpStatus,           // the answer has a status outside 200-299
    BodyTooLarge,         // the answer is larger than the client reads
    RedirectRefused,      // a redirect that the client does not follow
    SignInExpired,        // the access token expired and could not be renewed
    SignInTimedOut,       // the browser did not come back within the sign-in's time-out
};

Error make(Code code, QString description);

// "GitHub answered 502 Bad Gateway." and a hint for the statuses where the user can do something. With
// retryAfterSeconds (the answer's Retry-After, counted from now), the hint says when to try again.
QString statusDescription(const QString& service, int status, std::optional<qint64> retryAfterSeconds = std::nullopt,
                          const QDateTime& now = {});

// The seconds from now that a Retry-After value asks to wait (a number of seconds or an HTTP date), or none
// when the value is neither.
std::optional<qint64> retryAfterSeconds(const QByteArray& value, const QDateTime& now);

// When to try again after seconds: "Try again in 30 seconds.", "… in 12 minutes.", "Try again after 14:05."
QString waitDescription(qint64 seconds, const QDateTime& now);

// The standard reason phrase of an HTTP status, or an empty string.
QString reasonPhrase(int status);

// Text from a server, made safe to show: control characters dropped, at most max characters.
QString sanitized(const QString& text, int max = 200);

} // namespace OAuth2Error

} // namespace ledgerly
