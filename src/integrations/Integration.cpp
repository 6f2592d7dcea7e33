#include "integrations/Integration.h"

#include "platform/ClientConfig.h"
#include "platform/oauth2/ClientSecretStore.h"
#include "platform/oauth2/OAuth2Client.h"
#include "platform/oauth2/OAuth2Config.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QUrlQuery>

Q_LOGGING_CATEGORY(lcIntegration, "ledgerly.integrations")

namespace ledgerly {

namespace {

QUrl constantURL(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        qFatal("Integration: the constant URL %s does not parse", qPrintable(text));
    return url;
}

bool isLoopbackHost(const QString& host)
{
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("::1") || host == QLatin1String("localhost");
}

} // namespace

bool Integration::isSecureAddress(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    const bool secure =
        url.scheme() == QLatin1String("https") || (url.scheme() == QLatin1String("http") && isLoopbackHost(url.host()));
    return url.isValid() && !url.host().isEmpty() && url.userName().isEmpty() && url.password().isEmpty() && secure;
}

std::optional<QString> Integration::secureAddress(const ClientConfig& info, const QString& key)
{
    const std::optional<QString> text = info.string(key);
    if (!text)
        return std::nullopt;
    if (!isSecureAddress(*text)) {
        qCWarning(lcIntegration) << "ignoring" << key << "- it must be an https address (or http on 127.0.0.1)";
        return std::nullopt;
    }
    return *text;
}

QString Integration::stateName(State state)
{
    switch (state) {
    case State::Installed:
        return QStringLiteral("Installed");
    case State::Available:
        return QStringLiteral("Available");
    case State::Upcoming:
        return QStringLiteral("Upcoming");
    }
    return {};
}

std::optional<Integration::State> Integration::stateNamed(const QString& name)
{
    for (const State state : allStates()) {
        if (Integration::stateName(state) == name)
            return state;
    }
    return std::nullopt;
}

Integration::Integration(const Parameters& parameters, const ClientConfig& info, const OAuth2Services& services,
                         QObject* parent)
    : QObject(parent)
    , m_parameters(parameters)
    , m_name(parameters.name)
    , m_clientSecrets(&services.clientSecrets)
    , m_clock(&services.clock)
    , m_rateLimits(parameters.rateLimits)
{
    m_client = new OAuth2Client(m_name, clientConfig(info), services, this);
    m_isInstalled = m_client->accessToken() || m_client->refreshToken();

    // Tokens that a slow keychain hands over after creation, or that the user removed, move the state.
    connect(m_client, &OAuth2Client::tokensChanged, this, [this] { setInstalled(m_client->hasTokens()); });
    readClientSecret(info);
}

QStringList Integration::clientKeys() const
{
    if (!m_parameters.tokenSteps.isEmpty())
        return {};
    QStringList keys{m_name + QStringLiteral(" Client ID")};
    if (m_parameters.needsClientSecret)
        keys << m_name + QStringLiteral(" Client Secret");
    return keys;
}

OAuth2Config Integration::clientConfig(const ClientConfig& info, const std::optional<QString>& keptSecret)
{
    const std::optional<QString> apiOverride = secureAddress(info, m_name + QStringLiteral(" API URL"));
    if (m_baseURL.isEmpty())
        m_baseURL = constantURL(apiOverride.value_or(m_parameters.baseURL));

    std::optional<QString> clientId = info.string(m_name + QStringLiteral(" Client ID"));
    // A pasted token needs no client of Ledgerly's: the client only keeps and signs with the token.
    if (!m_parameters.tokenSteps.isEmpty() && (!clientId || clientId->isEmpty()))
        clientId = QStringLiteral("pasted token");
    // A secret the user put into info.json by hand is the user's own choice, and comes first.
    std::optional<QString> clientSecret = info.string(m_name + QStringLiteral(" Client Secret"));
    if (!clientSecret)
        clientSecret = keptSecret;
    m_missingClientKeys.clear();
    // An empty client ID is a placeholder (info.json.example lists Slack and Zoom that way): not configured.
    if (!clientId || clientId->isEmpty())
        m_missingClientKeys << m_name + QStringLiteral(" Client ID");
    if (m_parameters.needsClientSecret && m_parameters.tokenSteps.isEmpty() && !clientSecret)
        m_missingClientKeys << m_name + QStringLiteral(" Client Secret");
    m_isAvailable = m_missingClientKeys.isEmpty();

    OAuth2Config config;
    if (!m_isAvailable)
        return config;
    const Parameters& parameters = m_parameters;
    config.clientId = *clientId;
    config.clientSecret = clientSecret.value_or(QString());
    config.authorizeUrl =
        QUrl(secureAddress(info, m_name + QStringLiteral(" Authorize URL")).value_or(parameters.authorizeURL),
             QUrl::StrictMode);
    config.tokenUrl = QUrl(secureAddress(info, m_name + QStringLiteral(" Token URL")).value_or(parameters.tokenURL),
                           QUrl::StrictMode);
    config.scopes = parameters.scopes;
    config.redirectUris = parameters.redirectURIs.isEmpty() ? QStringList{QStringLiteral("ledgerly://oauth2/") + m_name}
                                                            : parameters.redirectURIs;
    config.secretInBody = parameters.secretInBody;
    // An overridden API base is its own host; otherwise the service's API host, or the base URL's.
    config.apiOrigin = m_baseURL;
    if (!apiOverride && parameters.apiHost)
        config.apiOrigin =
            QUrl(parameters.apiHost->contains(QLatin1String("://")) ? *parameters.apiHost
                                                                    : QStringLiteral("https://") + *parameters.apiHost);
    config.treat403As401 = parameters.treat403As401;
    config.tokenName = parameters.tokenName;
    return config;
}

void Integration::configure(const ClientConfig& info)
{
    if (m_isAvailable)
        return;
    OAuth2Config config = clientConfig(info);
    if (m_isAvailable)
        becomeAvailable(std::move(config));
    else
        readClientSecret(info);
}

void Integration::becomeAvailable(OAuth2Config config)
{
    // Upcoming before: no client, so no tokens either.
    m_client->configure(std::move(config));
    Q_EMIT isAvailableChanged(true);
    Q_EMIT stateChanged();
}

void Integration::readClientSecret(const ClientConfig& info)
{
    const QString key = m_name + QStringLiteral(" Client Secret");
    if (m_isAvailable || m_missingClientKeys != QStringList{key})
        return;
    const quint64 read = ++m_clientSecretReads;
    m_readingClientSecret = true;
    m_clientSecretProblem.clear();
    Q_EMIT clientSecretLookupChanged();
    // The store may answer after the integration is gone, or after a later read began.
    QPointer<Integration> self(this);
    m_clientSecrets->readSecret(key, [self, read, info](Result<std::optional<QString>> secret) {
        if (!self || self->m_clientSecretReads != read || self->m_isAvailable)
            return;
        self->m_readingClientSecret = false;
        if (secret.isFailure())
            self->m_clientSecretProblem = secret.error().message();
        else if (secret.value())
            self->becomeAvailable(self->clientConfig(info, secret.value()));
        Q_EMIT self->clientSecretLookupChanged();
    });
}

Integration::~Integration()
{
    cancelPulls();
}

void Integration::cancelPulls()
{
    m_pulls.cancelAndWait();
}

void Integration::setInstalled(bool installed)
{
    if (m_isInstalled == installed)
        return;
    const State before = state();
    m_isInstalled = installed;
    Q_EMIT isInstalledChanged(installed);
    if (state() != before)
        Q_EMIT stateChanged();
}

Integration::State Integration::state() const
{
    if (m_isInstalled)
        return State::Installed;
    return m_isAvailable ? State::Available : State::Upcoming;
}

QUrl Integration::requestURL(const QString& path, const QMap<QString, QString>& parameters) const
{
    QUrl url = m_baseURL;
    QString basePath = url.path();
    if (!basePath.endsWith(QLatin1Char('/')))
        basePath += QLatin1Char('/');
    // Decoded mode: a '?' or '#' inside a path taken from a service's data stays part of the path.
    url.setPath(basePath + path, QUrl::DecodedMode);
    if (!parameters.isEmpty()) {
        QStringList items;
        for (auto it = parameters.constBegin(); it != parameters.constEnd(); ++it)
            items << QString::fromLatin1(QUrl::toPercentEncoding(it.key()) + '=' + QUrl::toPercentEncoding(it.value()));
        url.setQuery(items.join(QLatin1Char('&')), QUrl::StrictMode);
    }
    if (!url.isValid())
        qFatal("Integration: cannot build a request URL for %s", qPrintable(path));
    return url;
}

QNetworkRequest Integration::makeRequest(const QUrl& url) const
{
    return m_client->request(url, QNetworkRequest::AlwaysNetwork);
}

void Integration::request(const QString& path, const QMap<QString, QString>& parameters,
                          RequestCompletion completion) const
{
    m_client->perform(makeRequest(requestURL(path, parameters)),
                      [completion = std::move(completion)](OAuth2Response response) {
                          completion(Result<OAuth2Response>(std::move(response)));
                      });
}

Future<QByteArray> Integration::fetchBody(const QString& path, const QMap<QString, QString>& parameters) const
{
    return Future<QByteArray>([this, token = m_pulls, path, parameters](Future<QByteArray>::Completion completion) {
        const CancellationToken::Scope scope = token.enter();
        if (!scope) {
            completion(CancellationToken::cancelledError());
            return;
        }
        request(path, parameters, [completion = std::move(completion)](Result<OAuth2Response> response) {
            if (response.isFailure())
                completion(response.error());
            else
                completion(response.value().body());
        });
    });
}

Future<OAuth2Response> Integration::fetchAnswer(const QString& path, const QMap<QString, QString>& parameters) const
{
    return Future<OAuth2Response>([this, path, parameters](Future<OAuth2Response>::Completion completion) {
        request(path, parameters, [completion = std::move(completion)](Result<OAuth2Response> response) {
            if (response.isFailure())
                completion(response.error());
            else if (response.value().error())
                completion(*response.value().error());
            else
                completion(std::move(response).value());
        });
    });
}

Result<QByteArray> Integration::serviceBody(const OAuth2Response& response) const
{
    return ServiceAnswers::body(response, m_rateLimits, m_clock->currentDateTime());
}

Future<QByteArray> Integration::fetchServiceBody(const QString& path, const QMap<QString, QString>& parameters) const
{
    const Clock* now = m_clock;
    return fetchAnswer(path, parameters).map([now, limits = m_rateLimits](OAuth2Response response) {
        return ServiceAnswers::body(response, limits, now->currentDateTime());
    });
}

Future<QList<QByteArray>> Integration::fetchTokenPages(const QString& path, const QMap<QString, QString>& parameters,
                                                       NextPageQuery next, int maxPages) const
{
    return fetchTokenPagesAfter({path, parameters, std::move(next), maxPages}, {}, {});
}

Future<QList<QByteArray>> Integration::fetchTokenPagesAfter(TokenPaging paging, QList<QByteArray> bodies,
                                                            QList<QMap<QString, QString>> asked) const
{
    QMap<QString, QString> query = paging.parameters;
    if (!asked.isEmpty())
        query.insert(asked.last());
    return fetchServiceBody(paging.path, query)
        .flatMap(pullToken(),
                 [this, paging, before = std::move(bodies),
                  asked = std::move(asked)](QByteArray body) -> Future<QList<QByteArray>> {
                     Result<std::optional<QMap<QString, QString>>> next = paging.next(body);
                     if (next.isFailure())
                         return Future<QList<QByteArray>>::fromError(next.error());
                     QList<QByteArray> read = before;
                     read.append(std::move(body));
                     const std::optional<QMap<QString, QString>>& following = next.value();
                     if (!following || following->isEmpty() || asked.contains(*following) ||
                         read.size() >= paging.maxPages)
                         return Future<QList<QByteArray>>::fromValue(std::move(read));
                     return fetchTokenPagesAfter(paging, std::move(read), asked + QList{*following});
                 });
}

Future<ServicePage> Integration::fetchPage(const QString& path, const QMap<QString, QString>& parameters) const
{
    return Future<ServicePage>([this, path, parameters, pages = m_pages](Future<ServicePage>::Completion completion) {
        const QUrl url = requestURL(path, parameters);
        QNetworkRequest request = makeRequest(url);
        const std::optional<EtagCache::Page> held = pages->page(url);
        if (held)
            request.setRawHeader("If-None-Match", held->etag);
        const Clock* now = m_clock;
        m_client->perform(request, [url, held, pages, now, limits = m_rateLimits,
                                    completion = std::move(completion)](OAuth2Response response) {
            if (held && !response.error() && response.statusCode() == 304) {
                completion(held->page);
                return;
            }
            Result<QByteArray> body = ServiceAnswers::body(response, limits, now->currentDateTime());
            if (body.isFailure()) {
                completion(body.error());
                return;
            }
            ServicePage page = ServicePage::read(response, std::move(body).value());
            pages->store(url, {response.header("ETag"), page});
            completion(std::move(page));
        });
    });
}

Future<QString> Integration::connectWithToken(const QString&)
{
    return Future<QString>::fromError(Error(tr("%1 is connected by signing in, not with a token.").arg(m_name)));
}

Result<void> Integration::chooseServer(const QString&)
{
    return Error(QStringLiteral("%1 has no server to choose").arg(m_name));
}

Future<QList<EventData>> Integration::pullEvents(const DayKey&)
{
    return Future<QList<EventData>>::fromValue({});
}

void Integration::pullEnded(const QDateTime& at, const Result<void>& outcome)
{
    m_lastPullEnd = at;
    m_lastPullFailure = outcome.isFailure() ? outcome.error().message() : QString();
    Q_EMIT lastPullChanged();
}

} // namespace ledgerly
