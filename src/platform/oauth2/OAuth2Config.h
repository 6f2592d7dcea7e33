#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace ledgerly {

// What the OAuth 2.0 client of one service is configured with. A default value is a client that never signs in
// and holds no tokens.
struct OAuth2Config
{
    QString clientId;
    QString clientSecret;
    QUrl authorizeUrl;
    QUrl tokenUrl;
    QStringList scopes;
    // The first is used: http://127.0.0.1[/path] is served by a loopback listener on a free port (on the port
    // it names, where it names one), any other address (ledgerly://oauth2/...) arrives through
    // OAuth2Client::handleRedirectUrl().
    QStringList redirectUris;
    // The client credentials go in the token request's body, else by HTTP Basic.
    bool secretInBody = false;
    // The scheme, host and port within which requests are signed, also across the service's redirects.
    // Unset: the origin of each request's own address.
    QUrl apiOrigin;
    // Answers 403 like 401: renew the token and send once more.
    bool treat403As401 = false;
    // The name of the tokens in the token store; empty: the service's name. A service with a server of the
    // user's choice names its tokens after the server, so that one server's tokens never go to another.
    QString tokenName;

    // Both a client identifier and the two endpoints are set.
    bool isConfigured() const;
};

} // namespace ledgerly
