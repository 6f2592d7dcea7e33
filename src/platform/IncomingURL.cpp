#include "platform/IncomingURL.h"

namespace ledgerly {

IncomingURL IncomingURL::parse(const QString& text)
{
    IncomingURL result;
    // The scheme must be exactly "ledgerly": QUrl would fold the case of "LEDGERLY:".
    if (!text.startsWith(QLatin1String("ledgerly:")))
        return result;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("ledgerly"))
        return result;
    result.m_url = url;
    result.m_kind = url.host() == QLatin1String("oauth2") ? Kind::OAuthRedirect : Kind::Open;
    return result;
}

} // namespace ledgerly
