#include "integrations/IntegrationStore.h"

#include "integrations/GithubIntegration.h"
#include "integrations/GoogleCalendarIntegration.h"
#include "integrations/SlackIntegration.h"
#include "integrations/ZoomIntegration.h"
#include "platform/ClientConfig.h"

namespace ledgerly {

IntegrationStore::IntegrationStore(const ClientConfig& info, QObject* parent)
    : IntegrationStore({new GithubIntegration(info), new SlackIntegration(info), new GoogleCalendarIntegration(info),
                        new ZoomIntegration(info)},
                       parent)
{}

IntegrationStore::IntegrationStore(QList<Integration*> integrations, QObject* parent)
    : QObject(parent)
    , m_all(std::move(integrations))
{
    for (Integration* integration : std::as_const(m_all)) {
        integration->setParent(this);
        connect(integration, &Integration::isInstalledChanged, this, &IntegrationStore::changed);
    }
}

IntegrationStore::IntegrationStore(QObject* parent)
    : IntegrationStore(ClientConfig::load(), parent)
{}

QList<Integration*> IntegrationStore::integrations(Integration::State state) const
{
    QList<Integration*> matching;
    for (Integration* integration : m_all) {
        if (integration->state() == state)
            matching.append(integration);
    }
    return matching;
}

Integration* IntegrationStore::integration(const QString& name) const
{
    for (Integration* integration : m_all) {
        if (integration->name() == name)
            return integration;
    }
    return nullptr;
}

QList<PullSource*> IntegrationStore::pullSources() const
{
    QList<PullSource*> sources;
    for (Integration* integration : integrations(Integration::State::Installed))
        sources << integration;
    return sources;
}

} // namespace ledgerly
