#include "integrations/IntegrationStore.h"

#include "integrations/GithubIntegration.h"
#include "integrations/GoogleCalendarIntegration.h"
#include "integrations/SlackIntegration.h"
#include "integrations/ZoomIntegration.h"
#include "platform/InfoDictionary.h"

namespace ledgerly {

IntegrationStore::IntegrationStore(const InfoDictionary& info, QObject* parent)
    : QObject(parent)
{
    m_all = {new GithubIntegration(info, this), new SlackIntegration(info, this),
             new GoogleCalendarIntegration(info, this), new ZoomIntegration(info, this)};
    for (Integration* integration : std::as_const(m_all))
        connect(integration, &Integration::isInstalledChanged, this, &IntegrationStore::changed);
}

IntegrationStore::IntegrationStore(QObject* parent)
    : IntegrationStore(InfoDictionary::load(), parent)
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

} // namespace ledgerly
