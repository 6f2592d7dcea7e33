#include "integrations/ZoomIntegration.h"

namespace ledgerly {

Integration::Parameters ZoomIntegration::parameters()
{
    Parameters p;
    p.name = QStringLiteral("Zoom");
    p.baseURL = QStringLiteral("https://api.zoom.us/v2");
    p.authorizeURL = QStringLiteral("https://zoom.us/oauth/authorize");
    p.tokenURL = QStringLiteral("https://zoom.us/oauth/token");
    p.secretInBody = false;
    return p;
}

ZoomIntegration::ZoomIntegration(const ClientConfig& info, const OAuth2Services& services, QObject* parent)
    : Integration(parameters(), info, services, parent)
{}

} // namespace ledgerly
