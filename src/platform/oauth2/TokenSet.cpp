/*
 * Turns a TokenSet into compact JSON with access_token, refresh_token, scope and an optional UTC
 * ISO expiry, and reads that form back.
 */
#include "platform/oauth2/TokenSet.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace ledgerly {

QByteArray TokenSet::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("access_token"), accessToken);
    object.insert(QStringLiteral("refresh_token"), refreshToken);
    // An invalid expiry is left out, and fromJson then leaves expiry invalid.
    if (expiry.isValid())
        object.insert(QStringLiteral("expiry"), expiry.toUTC().toString(Qt::ISODate));
    object.insert(QStringLiteral("scope"), scope);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<TokenSet> TokenSet::fromJson(const QByteArray& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    // Malformed JSON or a non-object document yields nullopt.
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    TokenSet tokens;
    // Missing or non-string fields read as empty strings.
    tokens.accessToken = object.value(QStringLiteral("access_token")).toString();
    tokens.refreshToken = object.value(QStringLiteral("refresh_token")).toString();
    tokens.scope = object.value(QStringLiteral("scope")).toString();
    const QString expiry = object.value(QStringLiteral("expiry")).toString();
    // Text that is not ISO form gives an invalid QDateTime.
    if (!expiry.isEmpty())
        tokens.expiry = QDateTime::fromString(expiry, Qt::ISODate);
    // A set needs at least one of the two tokens.
    if (tokens.isEmpty())
        return std::nullopt;
    return tokens;
}

} // namespace ledgerly
