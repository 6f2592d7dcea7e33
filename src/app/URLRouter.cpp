#include "app/URLRouter.h"

#include "app/AppLog.h"
#include "integrations/IntegrationStore.h"
#include "journal/AlertContext.h"
#include "platform/IncomingURL.h"
#include "platform/oauth2/OAuth2Error.h"

namespace ledgerly {

URLRouter::URLRouter(IntegrationStore& integrations, AlertContext& alert, std::function<void()> openPopover)
    : m_integrations(integrations)
    , m_alert(alert)
    , m_openPopover(std::move(openPopover))
{}

void URLRouter::route(const QString& text)
{
    if (text.isEmpty()) {
        qCInfo(lcApp) << "No valid URL to handle";
        return;
    }
    const IncomingURL incoming = IncomingURL::parse(text);
    if (incoming.kind() == IncomingURL::Kind::Ignored)
        return;
    if (incoming.kind() == IncomingURL::Kind::OAuthRedirect) {
        // Any web page can open a ledgerly: link. One that no sign-in waits for (none runs, it names no
        // service, or it is not this sign-in's answer) is logged and changes nothing the user sees.
        if (!m_integrations.integration(IntegrationStore::lastPathComponent(incoming.url()))) {
            qCInfo(lcApp) << "Ignored a sign-in link that names no service";
            return;
        }
        const Result<void> handled = m_integrations.handleRedirect(incoming.url());
        if (handled.isFailure()) {
            const int code = handled.error().code();
            if (code == OAuth2Error::NoAuthorization || code == OAuth2Error::NotARedirect ||
                code == OAuth2Error::StateMismatch) {
                qCInfo(lcApp).noquote() << "Ignored a sign-in link:" << handled.error().message();
                return;
            }
            m_alert.setMessage(tr("Authorization failed during redirect handling: ") + handled.error().message());
        }
    }
    m_openPopover();
}

} // namespace ledgerly
