#include "platform/oauth2/OAuth2Client.h"

#include "platform/oauth2/AuthorizedRequests.h"
#include "platform/oauth2/OAuth2Error.h"
#include "platform/oauth2/OAuth2Log.h"
#include "platform/oauth2/ReplyReader.h"
#include "platform/oauth2/ServiceTokens.h"
#include "platform/oauth2/SignInFlow.h"
#include "platform/oauth2/TokenEndpoint.h"

#include <QNetworkReply>
#include <QPointer>

namespace ledgerly {

static_assert(OAuth2Client::MaxBodyBytes == ReplyReader::MaxBodyBytes);

struct OAuth2Client::Authorization
{
    AuthorizationCompletion completion;
    quint64 generation = 0;
    // The code exchange, once the redirect brought a code.
    QPointer<QNetworkReply> exchange;
    bool exchanging = false;
};

OAuth2Client::OAuth2Client(QString service, OAuth2Config config, const OAuth2Services& services, QObject* parent)
    : QObject(parent)
    , m_service(std::move(service))
    , m_services(services)
    , m_config(std::make_unique<const OAuth2Config>(std::move(config)))
    , m_tokens(std::make_unique<ServiceTokens>(m_config->tokenName.isEmpty() ? m_service : m_config->tokenName,
                                               services.tokenStore, services.clock))
    , m_endpoint(std::make_unique<TokenEndpoint>(m_service, *m_config, services.network))
    , m_signIn(std::make_unique<SignInFlow>(m_service, *m_config, services.openBrowser))
    , m_requests(std::make_unique<AuthorizedRequests>(m_service, *m_config, *m_tokens, *m_endpoint, services.network,
                                                      services.clock))
{
    connect(m_tokens.get(), &ServiceTokens::changed, this, &OAuth2Client::tokensChanged);
    connect(m_tokens.get(), &ServiceTokens::restoreFinished, this, &OAuth2Client::restoreFinished);
    connect(m_signIn.get(), &SignInFlow::browserUnavailable, this, &OAuth2Client::browserUnavailable);
    if (isConfigured())
        m_tokens->restore();
}

OAuth2Client::~OAuth2Client()
{
    // The owner of the completion goes away with the client: nobody is left to tell.
    m_authorization.reset();
}

void OAuth2Client::configure(OAuth2Config config)
{
    if (isConfigured() || !config.isConfigured())
        return;
    // Without identifiers nothing could be sent: no sign-in, request or renewal uses the parts that go.
    m_requests.reset();
    m_signIn.reset();
    m_endpoint.reset();
    m_config = std::make_unique<const OAuth2Config>(std::move(config));
    m_endpoint = std::make_unique<TokenEndpoint>(m_service, *m_config, m_services.network);
    m_signIn = std::make_unique<SignInFlow>(m_service, *m_config, m_services.openBrowser);
    m_requests = std::make_unique<AuthorizedRequests>(m_service, *m_config, *m_tokens, *m_endpoint, m_services.network,
                                                      m_services.clock);
    connect(m_signIn.get(), &SignInFlow::browserUnavailable, this, &OAuth2Client::browserUnavailable);
    if (m_timeouts)
        setTimeouts(m_timeouts->first, m_timeouts->second);
    if (m_signInTimeout)
        setSignInTimeout(*m_signInTimeout);
    m_tokens->restore();
}

void OAuth2Client::setTimeouts(int transferTimeoutMs, int requestDeadlineMs)
{
    m_timeouts = std::pair(transferTimeoutMs, requestDeadlineMs);
    m_endpoint->setTimeouts(transferTimeoutMs, requestDeadlineMs);
    m_requests->setTimeouts(transferTimeoutMs, requestDeadlineMs);
}

void OAuth2Client::setSignInTimeout(int timeoutMs)
{
    m_signInTimeout = timeoutMs;
    m_signIn->setTimeout(timeoutMs);
}

std::optional<QString> OAuth2Client::accessToken() const
{
    return m_tokens->accessToken();
}

std::optional<QString> OAuth2Client::refreshToken() const
{
    return m_tokens->refreshToken();
}

bool OAuth2Client::hasTokens() const
{
    return m_tokens->hasTokens();
}

bool OAuth2Client::isRestoring() const
{
    return m_tokens->isRestoring();
}

void OAuth2Client::authorize(AuthorizationCompletion completion)
{
    if (m_authorization)
        finishAuthorization(OAuth2Error::make(
            OAuth2Error::Cancelled, tr("The sign-in to %1 was cancelled because a new one started.").arg(m_service)));
    m_signIn->cancel();

    auto authorization = std::make_unique<Authorization>();
    authorization->completion = std::move(completion);
    authorization->generation = ++m_authorizationGeneration;
    const quint64 generation = authorization->generation;
    const Result<void> started = m_signIn->start([this, generation](Result<SignInFlow::Grant> grant) {
        if (!m_authorization || m_authorization->generation != generation)
            return;
        if (grant.isFailure()) {
            finishAuthorization(grant.error());
            return;
        }
        exchange(grant.value().code, grant.value().redirectUri, grant.value().verifier);
    });
    if (started.isFailure()) {
        QMetaObject::invokeMethod(
            this,
            [done = std::move(authorization->completion), error = started.error()] {
                if (done)
                    done(error);
            },
            Qt::QueuedConnection);
        return;
    }
    m_authorization = std::move(authorization);
    m_requests->hold();
    Q_EMIT isAuthorizingChanged(true);
}

void OAuth2Client::exchange(const QString& code, const QString& redirectUri, const QString& verifier)
{
    m_authorization->exchanging = true;
    const quint64 generation = m_authorization->generation;
    m_authorization->exchange =
        m_endpoint->exchangeCode(code, redirectUri, verifier, [this, generation](Result<TokenAnswer> answer) {
            if (!m_authorization || m_authorization->generation != generation)
                return;
            m_authorization->exchange = nullptr;
            if (answer.isFailure()) {
                finishAuthorization(answer.error());
                return;
            }
            m_tokens->replace(answer.value(), false);
            finishAuthorization(answer.value().parameters);
        });
}

void OAuth2Client::finishAuthorization(Result<QVariantMap> result)
{
    std::unique_ptr<Authorization> authorization = std::move(m_authorization);
    if (!authorization)
        return;
    // The flow may still wait for the browser (an abort): it ends here.
    m_signIn->cancel();
    if (authorization->exchange)
        authorization->exchange->abort();
    qCDebug(lcOAuth2).noquote() << m_service + (result.isSuccess() ? QStringLiteral(": authorisation succeeded")
                                                                   : QStringLiteral(": authorisation ended: ") +
                                                                         result.error().message());
    Q_EMIT isAuthorizingChanged(false);
    if (authorization->completion)
        authorization->completion(std::move(result));
    m_requests->release();
}

void OAuth2Client::abortAuthorization()
{
    if (m_authorization)
        finishAuthorization(
            OAuth2Error::make(OAuth2Error::Cancelled, tr("The sign-in to %1 was cancelled.").arg(m_service)));
}

QUrl OAuth2Client::signInAddress() const
{
    return m_authorization && !m_authorization->exchanging ? m_signIn->address() : QUrl();
}

bool OAuth2Client::browserOpened() const
{
    return m_signIn->browserOpened();
}

Result<void> OAuth2Client::handleRedirectUrl(const QUrl& url)
{
    if (m_authorization && m_authorization->exchanging)
        return OAuth2Error::make(OAuth2Error::NotARedirect,
                                 tr("The sign-in to %1 is already being completed.").arg(m_service));
    return m_signIn->handleRedirectUrl(url);
}

TokenSet OAuth2Client::forgetTokens()
{
    return m_tokens->forget();
}

void OAuth2Client::reinstateTokens(const TokenSet& tokens)
{
    m_tokens->reinstate(tokens);
}

QNetworkRequest OAuth2Client::request(const QUrl& url, QNetworkRequest::CacheLoadControl cachePolicy) const
{
    return m_requests->request(url, cachePolicy);
}

void OAuth2Client::perform(QNetworkRequest request, ResponseCallback callback)
{
    m_requests->perform(std::move(request), std::move(callback));
}

void OAuth2Client::post(QNetworkRequest request, QByteArray body, ResponseCallback callback)
{
    m_requests->perform(std::move(request), std::move(callback), std::move(body));
}

} // namespace ledgerly
