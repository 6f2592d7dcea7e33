#include "integrations/SlackIntegration.h"

namespace ledgerly {

Integration::Parameters SlackIntegration::parameters()
{
    Parameters p;
    p.name = QStringLiteral("Slack");
    p.baseURL = QStringLiteral("https://slack.com/api");
    p.authorizeURL = QStringLiteral("https://slack.com/oauth/v2/authorize");
    p.tokenURL = QStringLiteral("https://slack.com/api/oauth.v2.access");
    p.secretInBody = true;
    return p;
}

SlackIntegration::SlackIntegration(const ClientConfig& info, const OAuth2Services& services, QObject* parent)
    : Integration(parameters(), info, services, parent)
{}

} // namespace ledgerly
