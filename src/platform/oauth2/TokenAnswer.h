#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace ledgerly {

// The token endpoint's answer to a code exchange or a renewal, read strictly: the tokens must be JSON strings,
// "token_type" must be "Bearer" (in any case), "expires_in" may be a whole or fractional number of seconds or
// such a number in a string. Form-encoded answers (older services) carry every field as text.
struct TokenAnswer
{
    QString accessToken;
    // Empty when the answer carries none.
    QString refreshToken;
    QString scope;
    // Whole seconds; none when the service did not say (or said zero or less).
    std::optional<qint64> expiresInSecs;
    // Every field other than the tokens, as text: what a sign-in's completion hands back.
    QVariantMap parameters;

    // Reads the body of an answer of status with contentType from service's token endpoint. Fails with a
    // message that names the service and never carries a token.
    static Result<TokenAnswer> read(const QString& service, int status, const QByteArray& contentType,
                                    const QByteArray& body);
};

} // namespace ledgerly
