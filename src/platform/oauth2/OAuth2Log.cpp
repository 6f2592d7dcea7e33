#include "platform/oauth2/OAuth2Log.h"

#include <QStringList>
#include <QUrlQuery>

Q_LOGGING_CATEGORY(lcOAuth2, "ledgerly.oauth2", QtInfoMsg)

namespace ledgerly::OAuth2Log {

namespace {

bool isSensitiveKey(const QString& key)
{
    static const QStringList keys{QStringLiteral("code"),          QStringLiteral("state"),
                                  QStringLiteral("access_token"),  QStringLiteral("refresh_token"),
                                  QStringLiteral("id_token"),      QStringLiteral("client_secret"),
                                  QStringLiteral("code_verifier"), QStringLiteral("code_challenge"),
                                  QStringLiteral("token"),         QStringLiteral("password")};
    return keys.contains(key, Qt::CaseInsensitive);
}

} // namespace

QString redacted(const QUrl& url)
{
    QUrl copy = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveFragment);
    QUrlQuery query(copy);
    QUrlQuery safe;
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded))
        safe.addQueryItem(key, isSensitiveKey(key) ? QStringLiteral("<redacted>") : value);
    copy.setQuery(safe);
    return copy.toString();
}

} // namespace ledgerly::OAuth2Log
