#pragma once

#include <QUrl>
#include <functional>

namespace ledgerly {

class ClientSecretStore;
class Clock;
class NetworkAccess;
class TokenStore;

// Opens url in the user's web browser; false when no browser could be started. An opener that started but
// then failed (no browser set up) calls failedLater, once, on the GUI thread. Called on the GUI thread.
using BrowserOpener = std::function<bool(const QUrl& url, const std::function<void()>& failedLater)>;

// What every OAuth 2.0 client of the process shares, built once by the application and handed down: the clock
// for token expiry, where tokens and the client secrets set up in Ledgerly are kept, the browser for sign-ins
// and the one network access manager. Each must outlive the clients; all live on the GUI thread.
struct OAuth2Services
{
    const Clock& clock;
    TokenStore& tokenStore;
    ClientSecretStore& clientSecrets;
    const BrowserOpener& openBrowser;
    NetworkAccess& network;
};

} // namespace ledgerly
