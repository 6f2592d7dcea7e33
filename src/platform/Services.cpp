#include "platform/Services.h"

#include "platform/oauth2/ClientSecretKeychain.h"
#include "platform/oauth2/NetworkAccess.h"
#include "platform/oauth2/TokenKeychain.h"

namespace ledgerly {

Services::Services(BrowserOpener openBrowser, const Clock* clock, TokenStore* tokenStore)
    : m_clock(clock ? clock : &m_systemClock)
    , m_tokenKeychain(std::make_unique<TokenKeychain>())
    , m_tokenStore(tokenStore ? tokenStore : m_tokenKeychain.get())
    , m_clientSecrets(std::make_unique<ClientSecretKeychain>())
    , m_openBrowser(std::move(openBrowser))
    , m_network(std::make_unique<NetworkAccess>())
{}

Services::~Services() = default;

OAuth2Services Services::oauth2() const
{
    return OAuth2Services{*m_clock, *m_tokenStore, *m_clientSecrets, m_openBrowser, *m_network};
}

} // namespace ledgerly
