#pragma once

#include "core/Clock.h"
#include "platform/oauth2/OAuth2Services.h"

#include <memory>

namespace ledgerly {

class ClientSecretKeychain;
class NetworkAccess;
class TokenKeychain;
class TokenStore;

// What the application builds once and hands down instead of process-wide singletons: the source of "now",
// where sign-in tokens and client secrets are kept, the user's browser and the one network access manager every
// service shares (made with the first request).
// Settings need no object here: every Settings call opens the user's file afresh. GUI thread only.
class Services final
{
public:
    // openBrowser: how sign-ins reach the user's browser. clock and tokenStore, not owned, stand in for the
    // system's clock and the keychain (tests pass a ManualClock and tokens in memory); null for the real ones.
    explicit Services(BrowserOpener openBrowser, const Clock* clock = nullptr, TokenStore* tokenStore = nullptr);
    ~Services();
    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;

    const Clock& clock() const { return *m_clock; }
    // The keychain, whose notices the application shows (also when a stand-in store holds the tokens).
    TokenKeychain& tokenKeychain() const { return *m_tokenKeychain; }
    TokenStore& tokenStore() const { return *m_tokenStore; }
    NetworkAccess& network() const { return *m_network; }
    // What the OAuth clients of the services share.
    OAuth2Services oauth2() const;

private:
    SystemClock m_systemClock;
    const Clock* m_clock;
    std::unique_ptr<TokenKeychain> m_tokenKeychain;
    TokenStore* m_tokenStore;
    std::unique_ptr<ClientSecretKeychain> m_clientSecrets;
    BrowserOpener m_openBrowser;
    std::unique_ptr<NetworkAccess> m_network;
};

} // namespace ledgerly
