#pragma once

#include "integrations/Integration.h"
#include "journal/PullSource.h"

#include <QList>
#include <QObject>
#include <QUrl>

namespace ledgerly {

class ClientConfig;

// The one list of every integration, in a fixed order: GitHub, GitLab, Slack, Google Calendar, Zoom. Created once at
// launch; membership and order never change, only the states of the members. GUI thread only.
class IntegrationStore final : public QObject, public PullSourceList
{
    Q_OBJECT
    Q_PROPERTY(QList<Integration*> all READ all CONSTANT)
public:
    // Creates the five integrations from info on services; they start restoring stored tokens, and nothing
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
    // Ends the pulls of every integration and waits for them (Integration::cancelPulls).
    void cancelPulls();
    // Ends every sign-in that waits for the browser; false when none ran.
    bool cancelSignIns();

    // Completes a sign-in: hands an OAuth redirect ("ledgerly://oauth2/GitHub?code=...") to the client of the
    // integration its last path component names. A URL that names none is ignored. Fails with the client's
    // error when the client refuses the redirect.
    Result<void> handleRedirect(const QUrl& url);
    // The part of url's path after its last '/', decoded, without the query.
    static QString lastPathComponent(const QUrl& url);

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
