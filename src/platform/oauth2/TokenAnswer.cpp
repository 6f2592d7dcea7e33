/*
 * Turns the body of a token endpoint's answer into a TokenAnswer or into a failure whose message
 * names the service. fieldsOf() reads the body as JSON or as a form into one JSON object. read()
 * then checks, in order, an "error" field, the HTTP status, the tokens, the token type and
 * "expires_in", before copying every other scalar field as text.
 */
#include "platform/oauth2/TokenAnswer.h"

#include "platform/oauth2/OAuth2Error.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <cmath>

namespace ledgerly {

namespace {

// Translates under the "OAuth2" context.
QString tr(const char* text)
{
    return QCoreApplication::translate("OAuth2", text);
}

// Every failure of this file is a TokenRequestFailed.
Error failure(QString description)
{
    return OAuth2Error::make(OAuth2Error::TokenRequestFailed, std::move(description));
}

// The fields of the answer as JSON values; a form-encoded answer gives strings only.
std::optional<QJsonObject> fieldsOf(const QByteArray& body, const QByteArray& contentType)
{
    const QByteArray trimmed = body.trimmed();
    // JSON when the content type mentions json or the body starts with '{'; a body that does not
    // parse to an object gives nullopt, which read() treats as no fields at all.
    if (contentType.contains("json") || trimmed.startsWith('{')) {
        const QJsonDocument document = QJsonDocument::fromJson(trimmed);
        if (!document.isObject())
            return std::nullopt;
        return document.object();
    }
    QJsonObject fields;
    // Form encoding writes a space as '+', which QUrlQuery leaves as is; a literal plus arrives as
    // %2B and survives the replacement.
    const QUrlQuery query(QString::fromUtf8(trimmed).replace(QLatin1Char('+'), QLatin1Char(' ')));
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded))
        fields.insert(key, value);
    return fields;
}

QString textOf(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    // A number is written with up to 17 significant digits, so 3600 gives "3600"; booleans, arrays
    // and objects give empty text.
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 17);
    return {};
}

// The seconds of "expires_in": a number or numeric text, fractions rounded down; nullopt when it is neither.
std::optional<double> secondsOf(const QJsonValue& value)
{
    if (value.isDouble())
        return value.toDouble();
    if (value.isString()) {
        bool ok = false;
        // Surrounding spaces are allowed: " 3600 " reads as 3600.
        const double seconds = value.toString().trimmed().toDouble(&ok);
        if (ok)
            return seconds;
    }
    return std::nullopt;
}

} // namespace

Result<TokenAnswer> TokenAnswer::read(const QString& service, int status, const QByteArray& contentType,
                                      const QByteArray& body)
{
    const QJsonObject fields = fieldsOf(body, contentType).value_or(QJsonObject());
    // The error field is read before the status, so a 400 answer carrying invalid_grant gets the
    // specific message rather than the bare status.
    if (fields.contains(QStringLiteral("error"))) {
        const QString code = OAuth2Error::sanitized(textOf(fields.value(QStringLiteral("error"))), 64);
        const QString detail = OAuth2Error::sanitized(textOf(fields.value(QStringLiteral("error_description"))));
        QString description;
        if (code == QLatin1String("invalid_client") || code == QLatin1String("incorrect_client_credentials") ||
            code == QLatin1String("unauthorized_client"))
            description = tr("%1 did not accept Ledgerly's client credentials (%2). Check “%1 Client ID” and “%1 "
                             "Client Secret” in Ledgerly's info.json.")
                              .arg(service, code);
        else if (code == QLatin1String("invalid_grant") || code == QLatin1String("bad_verification_code") ||
                 code == QLatin1String("bad_refresh_token"))
            description = tr("%1 no longer accepts this sign-in (%2). Remove %1 under Integrations and sign in again.")
                              .arg(service, code);
        else
            description = tr("%1 refused the sign-in (%2).").arg(service, code);
        if (!detail.isEmpty())
            description += QLatin1Char(' ') + detail;
        return failure(description);
    }
    // A non-2xx answer without an error field; simplified() collapses the spaces left when the
    // reason phrase is empty.
    if (status < 200 || status > 299) {
        const QString phrase = OAuth2Error::reasonPhrase(status);
        return failure(tr("%1 answered the sign-in request with %2 %3. Try again later.")
                           .arg(service)
                           .arg(status)
                           .arg(phrase)
                           .simplified());
    }

    const auto notReadable = [&service](const char* field) {
        return failure(tr("%1 sent a token answer that Ledgerly cannot read: “%2” is not text.")
                           .arg(service, QLatin1String(field)));
    };
    const QJsonValue access = fields.value(QStringLiteral("access_token"));
    // Absent, null or empty counts as no token; a token of another JSON type, such as a number, is
    // refused as unreadable.
    if (access.isUndefined() || access.isNull() || (access.isString() && access.toString().isEmpty()))
        return failure(tr("%1 did not send an access token.").arg(service));
    if (!access.isString())
        return notReadable("access_token");
    const QJsonValue refresh = fields.value(QStringLiteral("refresh_token"));
    // The refresh token is optional, but when present it must be a string.
    if (!refresh.isUndefined() && !refresh.isNull() && !refresh.isString())
        return notReadable("refresh_token");

    const QJsonValue type = fields.value(QStringLiteral("token_type"));
    if (type.isUndefined() || type.isNull() || (type.isString() && type.toString().isEmpty()))
        return failure(tr("%1 did not say which type of token it sent, so Ledgerly cannot use it.").arg(service));
    // Only "bearer" in any case passes; the refused type is shown after sanitized() with a limit
    // of 32.
    if (!type.isString() || type.toString().compare(QLatin1String("bearer"), Qt::CaseInsensitive) != 0)
        return failure(tr("%1 sent a token of type “%2”, which Ledgerly cannot use.")
                           .arg(service, OAuth2Error::sanitized(textOf(type), 32)));

    TokenAnswer answer;
    answer.accessToken = access.toString();
    // An absent refresh token reads as empty text, as is a scope that is not a string.
    answer.refreshToken = refresh.toString();
    answer.scope = fields.value(QStringLiteral("scope")).toString();
    const QJsonValue expiresIn = fields.value(QStringLiteral("expires_in"));
    // When present, expires_in must be a finite number; 3599.9 gives 3599, while 0, 0.5 or 1e12
    // and above leave no expiry.
    if (!expiresIn.isUndefined() && !expiresIn.isNull()) {
        const std::optional<double> seconds = secondsOf(expiresIn);
        if (!seconds || !std::isfinite(*seconds))
            return failure(
                tr("%1 sent a token answer that Ledgerly cannot read: “expires_in” is not a number.").arg(service));
        // Far beyond any real lifetime: read as "no expiry" rather than overflow.
        if (*seconds >= 1.0 && *seconds < 1e12)
            answer.expiresInSecs = qint64(std::floor(*seconds));
    }
    // Only strings and numbers are copied; token_type, scope and expires_in are kept here as text,
    // while id_token and both tokens are left out.
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (it.key() == QLatin1String("access_token") || it.key() == QLatin1String("refresh_token") ||
            it.key() == QLatin1String("id_token"))
            continue;
        if (it->isString() || it->isDouble())
            answer.parameters.insert(it.key(), textOf(*it));
    }
    return answer;
}

} // namespace ledgerly
