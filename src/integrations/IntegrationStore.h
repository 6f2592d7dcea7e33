#pragma once

#include "integrations/Integration.h"
#include "journal/PullSource.h"

#include <QList>
#include <QObject>

namespace ledgerly {

class ClientConfig;

// The one list of every integration, in a fixed order: GitHub, Slack, Google Calendar, Zoom. Created once at
// launch; membership and order never change, only the states of the members. GUI thread only.
class IntegrationStore final : public QObject, public PullSourceList
{
    Q_OBJECT
    Q_PROPERTY(QList<Integration*> all READ all CONSTANT)
public:
    // Creates the four integrations from info on services; they start restoring stored tokens, and nothing
    // goes over the network.
    IntegrationStore(const ClientConfig& info, const OAuth2Services& services, QObject* parent = nullptr);
    // Reads the information dictionary from its usual place.
    explicit IntegrationStore(const OAuth2Services& services, QObject* parent = nullptr);
    // A store of the given integrations, in that order; it takes them over. For compositions of their own,
    // such as tests with stand-in services.
    explicit IntegrationStore(QList<Integration*> integrations, QObject* parent = nullptr);

    QList<Integration*> all() const { return m_all; }
    // The integrations whose state is state, in the order of all(), computed on every call.
    QList<Integration*> integrations(Integration::State state) const;
    // The integration called name, or nullptr.
    Integration* integration(const QString& name) const;
    // The installed integrations: what a pull asks.
    QList<PullSource*> pullSources() const override;

Q_SIGNALS:
    // Fires when an integration's isInstalled changes, and whenever a view sends it to regroup integrations.
    void changed();
    // Fires after stored sign-ins arrived late (a slow or locked keyring), once for those that arrive
    // together: what the launch pull could not ask yet.
    void signInsRestored();

private:
    QList<Integration*> m_all;
    bool m_restoredPending = false;
};

} // namespace ledgerly
