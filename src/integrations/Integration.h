#pragma once

#include "core/CancellationToken.h"
#include "core/Future.h"
#include "core/Result.h"
#include "integrations/EtagCache.h"
#include "integrations/ServiceAnswers.h"
#include "integrations/ServicePage.h"
#include "journal/DayKey.h"
#include "journal/EventData.h"
#include "journal/PullSource.h"
#include "platform/oauth2/OAuth2Response.h"

#include <QList>
#include <QMap>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

namespace ledgerly {

class EventConfiguration;
class ClientConfig;
class ClientSecretStore;
class OAuth2Client;
class Clock;
struct OAuth2Config;
struct OAuth2Services;

// Ledgerly's handle on one online service: its name and API base, its OAuth 2.0 client configured from the
// information dictionary, whether it is installed (authorised), available (credentials configured) or upcoming,
// its rules, and the pull that turns a day's activity into EventData. Concrete services derive from it.
//
// Threads: created, read and changed on the GUI thread. request() and fetchBody() may be called from any
// thread; their completions run on a worker thread (see OAuth2Client::perform) and must not touch the
// published properties. Every step of a pull that uses the integration runs inside pullToken(), so that
// cancelPulls() can end the pulls and wait for them before the integration goes.
class Integration : public QObject, public PullSource
{
    Q_OBJECT
    Q_PROPERTY(QUuid id READ id CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QUrl baseURL READ baseURL CONSTANT)
    Q_PROPERTY(bool isAvailable READ isAvailable NOTIFY isAvailableChanged)
    Q_PROPERTY(bool isInstalled READ isInstalled WRITE setInstalled NOTIFY isInstalledChanged)
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
public:
    enum class State
    {
        Installed,
        Available,
        Upcoming
    };
    Q_ENUM(State)

    // Every state in display order.
    static QList<State> allStates() { return {State::Installed, State::Available, State::Upcoming}; }
    // "Installed", "Available", "Upcoming".
    static QString stateName(State state);
    static std::optional<State> stateNamed(const QString& stateName);

    // What a service hands to the designated initialiser. The endpoints are constants of the services.
    struct Parameters
    {
        QString name;
        QString baseURL;
        QString authorizeURL;
        QString tokenURL;
        QStringList scopes;
        bool secretInBody = false;
        // The host within which requests that the service redirects stay signed; the base URL's when absent.
        std::optional<QString> apiHost;
        // Empty: "ledgerly://oauth2/" followed by the name.
        QStringList redirectURIs;
        // The service answers 403 to an expired token: renew it as after a 401.
        bool treat403As401 = false;
        // The service's token endpoint wants the client's secret beside its ID.
        bool needsClientSecret = true;
        // How the user makes a client at the service, for the "Set up…" form; empty for a service that cannot
        // be set up yet (it stays upcoming without a word).
        QString setupSteps;
        // How the service says that its rate limit is used up.
        ServiceAnswers::RateLimitStyle rateLimits;
        // The name of the tokens in the token store, where it is not the service's (see OAuth2Config).
        QString tokenName;
        // For a service that takes no desktop app's redirect: how the user makes a token of their own, which
        // they paste once instead of signing in (connectWithToken). Such a service needs no client in info.json.
        QString tokenSteps;
    };

    // The designated initialiser. Reads name + " Client ID" and name + " Client Secret" from info (a value
    // that is not text counts as missing); a secret info lacks is asked of services' client secret store (the
    // keyring), and until it answers the client can neither sign in nor renew. With both, builds the OAuth
    // client on services, which starts restoring stored tokens (the integration becomes installed when they
    // arrive).
    // The optional keys name + " API URL", " Authorize URL" and " Token URL" replace the built-in endpoints.
    Integration(const Parameters& parameters, const ClientConfig& info, const OAuth2Services& services,
                QObject* parent = nullptr);
    ~Integration() override;

    QUuid id() const { return m_id; }
    QString name() const { return m_name; }
    QUrl baseURL() const { return m_baseURL; }
    bool isAvailable() const { return m_isAvailable; }
    bool isInstalled() const { return m_isInstalled; }
    void setInstalled(bool installed);
    State state() const;

    // The keys of the information dictionary the service's client needs ("GitHub Client ID", ...), in order.
    QStringList clientKeys() const;
    // The keys of clientKeys() the dictionary lacked when the integration was last configured.
    const QStringList& missingClientKeys() const { return m_missingClientKeys; }
    // How to make a client at the service; empty when the service cannot be set up yet.
    const QString& setupSteps() const { return m_parameters.setupSteps; }
    // How to make the token a user pastes instead of signing in; empty for a service signed into in the browser.
    const QString& tokenSteps() const { return m_parameters.tokenSteps; }
    // Checks a token the user pasted with the service and, once it works, keeps it in the token store as the
    // integration's sign-in (installed from then on). Succeeds with the account's name as the service gives it;
    // fails with one line for the user. The default refuses: the service signs in through the browser.
    virtual Future<QString> connectWithToken(const QString& token);
    // Where the "Set up…" form keeps the secret it takes (never info.json).
    ClientSecretStore& clientSecrets() const { return *m_clientSecrets; }
    // Takes the client's identifiers from info, and a secret info lacks from the client secret store, when the
    // integration had none: it becomes available.
    void configure(const ClientConfig& info);
    // The client secret is being read from the store (a locked keyring may take long).
    bool isReadingClientSecret() const { return m_readingClientSecret; }
    // Why the store could not give the client secret when last asked; empty when it could.
    const QString& clientSecretProblem() const { return m_clientSecretProblem; }

    const QList<EventConfiguration*>& eventConfigurationList() const { return m_eventConfigurationList; }
    OAuth2Client* client() const { return m_client; }
    // The source of "now" the integration's pulls ask (the day's horizon, when to pull again).
    const Clock& clock() const { return *m_clock; }

    // The server of a service that has one per organisation (a self-managed GitLab), shown in its
    // configuration; nothing for a service with one address for everyone.
    virtual std::optional<QString> server() const { return std::nullopt; }
    // The server to use from the next start, chosen in the configuration (the sign-in belongs to the server
    // in use and stays with it). Fails with a message for the user when address is no server address.
    virtual Result<void> chooseServer(const QString& address);
    // The server chosen for the next start, where it differs from the one in use.
    virtual std::optional<QString> chosenServer() const { return std::nullopt; }

    // One part of a service the user picks to count or not (a Jira site), as the last pull saw them.
    struct Choice
    {
        QString id;
        QString name;
        bool chosen = true;
    };
    // The parts to pick from, under caption; none for a service that has no such parts.
    virtual QString choicesCaption() const { return {}; }
    virtual QList<Choice> choices() const { return {}; }
    // Keeps which parts count for the next pulls (ids of choices()).
    virtual void choose(const QStringList& ids) { Q_UNUSED(ids); }

    // The address of a request: path appended to the base URL as a path component, with parameters as the query.
    QUrl requestURL(const QString& path, const QMap<QString, QString>& parameters = {}) const;

    // The signed request for url (cache bypassed, transfer time-out set). Services add headers of their own.
    virtual QNetworkRequest makeRequest(const QUrl& url) const;

    using RequestCompletion = std::function<void(Result<OAuth2Response>)>;
    // Sends a GET for path with parameters; completion is called once, with success of the client's response
    // whatever its status: a failure surfaces when the caller asks the response for its body.
    void request(const QString& path, const QMap<QString, QString>& parameters, RequestCompletion completion) const;

    // A future of the body of path's answer: fails on a transport failure or a status outside 200-299.
    // Nothing is sent before it is observed; every observation sends again.
    Future<QByteArray> fetchBody(const QString& path, const QMap<QString, QString>& parameters = {}) const;

    // Ends the pulls for good (on the way out): steps not yet begun fail as cancelled, later pulls too, and it
    // returns once the steps running on other threads have left. Replies still on the way are aborted when the
    // client goes with the integration. Derived classes call it first in their destructors, before their own
    // members go. GUI thread only.
    void cancelPulls();

    QString sourceName() const override { return m_name; }
    // The EventData of one day. The default completes at once with none.
    Future<QList<EventData>> pullEvents(const DayKey& day) override;
    void pullEnded(const QDateTime& at, const Result<void>& outcome) override;

    // When the last pull of this run ended (invalid before the first), and its failure's message (empty
    // when it worked). Not stored: a new run starts without.
    QDateTime lastPullEnd() const { return m_lastPullEnd; }
    const QString& lastPullFailure() const { return m_lastPullFailure; }

Q_SIGNALS:
    // Fires when isAvailable changes: once, when the user set up a client the integration lacked.
    void isAvailableChanged(bool isAvailable);
    // Fires when isInstalled changes.
    void isInstalledChanged(bool isInstalled);
    // Fires when state() changes.
    void stateChanged();
    // Fires when isReadingClientSecret or clientSecretProblem changed.
    void clientSecretLookupChanged();
    // Fires when a pull of this integration ended (lastPullEnd and lastPullFailure changed).
    void lastPullChanged();
    // Fires when choices() changed (a pull saw other parts).
    void choicesChanged();

protected:
    // What every step of a pull that uses the integration enters (see Future::map and flatMap with a token).
    const CancellationToken& pullToken() const { return m_pulls; }
    // The service's answer to path, whatever its status; fails only when there is none.
    Future<OAuth2Response> fetchAnswer(const QString& path, const QMap<QString, QString>& parameters = {}) const;
    // The body of path's answer; a rate limit says when to pull again (ServiceAnswers::body).
    Future<QByteArray> fetchServiceBody(const QString& path, const QMap<QString, QString>& parameters = {}) const;
    // The body of an answer as fetchServiceBody reads it, at the integration's clock's now. Any thread.
    Result<QByteArray> serviceBody(const OAuth2Response& response) const;
    const ServiceAnswers::RateLimitStyle& rateLimits() const { return m_rateLimits; }
    // Reads the body of one page of a list that names its next page in the body (a token, a link): the query
    // items that ask for the next page beside the first page's ({"next_page_token": "..."}), nothing on the last.
    // Only such items are taken from an answer, never an address: every page goes to the service's own base.
    using NextPageQuery = std::function<Result<std::optional<QMap<QString, QString>>>(const QByteArray& body)>;
    // The bodies of every page of path, one after the other, each asked with parameters and what next read from
    // the page before; at most maxPages, and never the same page twice (a page that names itself ends the list).
    Future<QList<QByteArray>> fetchTokenPages(const QString& path, const QMap<QString, QString>& parameters,
                                              NextPageQuery next, int maxPages) const;
    // A page of a list, asked with If-None-Match when this run holds its ETag; a 304 gives the held page.
    Future<ServicePage> fetchPage(const QString& path, const QMap<QString, QString>& parameters) const;

    // An address from the information dictionary under key: an https one, or http on this machine (tests,
    // development). Anything else is ignored with a warning, so that tokens never travel in the clear.
    static std::optional<QString> secureAddress(const ClientConfig& info, const QString& key);
    // Whether text is such an address.
    static bool isSecureAddress(const QString& text);

    // Subclasses set their rules right after the designated initialiser.
    void setEventConfigurationList(QList<EventConfiguration*> list) { m_eventConfigurationList = std::move(list); }

private:
    // The client's configuration from info, with keptSecret when info has no secret (empty identifiers when
    // both lack some); sets what is missing.
    OAuth2Config clientConfig(const ClientConfig& info, const std::optional<QString>& keptSecret = std::nullopt);
    // Hands a complete configuration to the client and tells of the new state.
    void becomeAvailable(OAuth2Config config);
    // Asks the store for the secret when info has the client's ID alone, then configures with it.
    void readClientSecret(const ClientConfig& info);
    struct TokenPaging
    {
        QString path;
        QMap<QString, QString> parameters;
        NextPageQuery next;
        int maxPages;
    };
    // The pages after bodies, the last of asked naming the next.
    Future<QList<QByteArray>> fetchTokenPagesAfter(TokenPaging paging, QList<QByteArray> bodies,
                                                   QList<QMap<QString, QString>> asked) const;

    const QUuid m_id = QUuid::createUuid();
    Parameters m_parameters;
    QString m_name;
    QUrl m_baseURL;
    QList<EventConfiguration*> m_eventConfigurationList;
    bool m_isAvailable = false;
    QStringList m_missingClientKeys;
    ClientSecretStore* m_clientSecrets;
    // Moves on each read of the secret, so that only the latest answer counts.
    quint64 m_clientSecretReads = 0;
    bool m_readingClientSecret = false;
    QString m_clientSecretProblem;
    bool m_isInstalled = false;
    QDateTime m_lastPullEnd;
    QString m_lastPullFailure;
    OAuth2Client* m_client = nullptr;
    const Clock* m_clock;
    ServiceAnswers::RateLimitStyle m_rateLimits;
    // Shared with the answers' callbacks, which may run after the integration is gone.
    std::shared_ptr<EtagCache> m_pages = std::make_shared<EtagCache>();
    CancellationToken m_pulls;
};

} // namespace ledgerly
