#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QUrl>

// The steps of sign-ins, renewals and requests. Debug messages are off unless enabled
// (QT_LOGGING_RULES="ledgerly.oauth2.debug=true"); no message carries a token, code, state, verifier or secret.
Q_DECLARE_LOGGING_CATEGORY(lcOAuth2)

namespace ledgerly::OAuth2Log {

// An address as it may appear in the log: user info dropped and every secret-bearing parameter redacted.
QString redacted(const QUrl& url);

} // namespace ledgerly::OAuth2Log
