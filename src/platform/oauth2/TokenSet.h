#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

namespace ledgerly {

// The tokens of one service, as the token endpoint handed them out. Kept in memory and in the keychain only.
struct TokenSet
{
    QString accessToken;
    QString refreshToken;
    // When the access token stops working; invalid when the service did not say.
    QDateTime expiry;
    QString scope;

    bool isEmpty() const { return accessToken.isEmpty() && refreshToken.isEmpty(); }

    // The form stored as the secret of a keychain item.
    QByteArray toJson() const;
    // Reads toJson()'s form; nullopt for anything else, or for a set without any token.
    static std::optional<TokenSet> fromJson(const QByteArray& json);

    friend bool operator==(const TokenSet&, const TokenSet&) = default;
};

} // namespace ledgerly
