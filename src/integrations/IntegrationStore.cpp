#include "integrations/IntegrationStore.h"

#include "integrations/GithubIntegration.h"
#include "integrations/GitlabIntegration.h"
#include "integrations/GoogleCalendarIntegration.h"
#include "integrations/JiraIntegration.h"
#include "integrations/Microsoft365Integration.h"
#include "integrations/SlackIntegration.h"
#include "integrations/ZoomIntegration.h"
#include "platform/ClientConfig.h"
#include "platform/oauth2/OAuth2Client.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcIntegrationStore, "ledgerly.integrations.store")

namespace ledgerly {

IntegrationStore::IntegrationStore(const ClientConfig& info, const OAuth2Services& services, QObject* parent)
    : IntegrationStore({new GithubIntegration(info, services), new GitlabIntegration(info, services),
                        new JiraIntegration(info, services), new SlackIntegration(info, services),
                        new GoogleCalendarIntegration(info, services), new Microsoft365Integration(info, services),
                        new ZoomIntegration(info, services)},
                       parent)
{}

IntegrationStore::IntegrationStore(QList<Integration*> integrations, QObject* parent)
    : QObject(parent)
    , m_all(std::move(integrations))
{
    for (Integration* integration : std::as_const(m_all)) {
        integration->setParent(this);
        connect(integration, &Integration::isInstalledChanged, this, &IntegrationStore::changed);
        connect(integration->client(), &OAuth2Client::restoreFinished, this, [this](bool found) {
            if (!found || m_restoredPending)
                return;
            // Restores that finish together make one announcement.
            m_restoredPending = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_restoredPending = false;
                    Q_EMIT signInsRestored();
                },
                Qt::QueuedConnection);
        });
    }
}

IntegrationStore::IntegrationStore(const OAuth2Services& services, QObject* parent)
    : IntegrationStore(ClientConfig::load(), services, parent)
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

void IntegrationStore::cancelPulls()
{
    for (Integration* integration : std::as_const(m_all))
        integration->cancelPulls();
}

bool IntegrationStore::cancelSignIns()
{
    bool cancelled = false;
    for (Integration* integration : std::as_const(m_all)) {
        if (integration->client()->isAuthorizing()) {
            integration->client()->abortAuthorization();
            cancelled = true;
        }
    }
    return cancelled;
}

QString IntegrationStore::lastPathComponent(const QUrl& url)
{
    const QString path = url.path(QUrl::FullyDecoded);
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

Result<void> IntegrationStore::handleRedirect(const QUrl& url)
{
    Integration* named = integration(lastPathComponent(url));
    if (!named) {
        qCInfo(lcIntegrationStore) << "ignoring a redirect that names no integration";
        return {};
    }
    return named->client()->handleRedirectUrl(url);
}

} // namespace ledgerly
