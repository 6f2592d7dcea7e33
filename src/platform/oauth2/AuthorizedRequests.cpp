#include "platform/oauth2/AuthorizedRequests.h"

#include "core/Clock.h"
#include "core/GuiThread.h"
#include "core/ThreadHandOff.h"
#include "platform/oauth2/NetworkAccess.h"
#include "platform/oauth2/OAuth2Client.h"
#include "platform/oauth2/OAuth2Error.h"
#include "platform/oauth2/OAuth2Log.h"
#include "platform/oauth2/ReplyReader.h"
#include "platform/oauth2/ServiceTokens.h"
#include "platform/oauth2/TokenEndpoint.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>
#include <QThreadPool>

namespace ledgerly {

namespace {

// Marks requests made by request(): perform() signs them with the token current when they go out.
constexpr auto SignedAttribute = static_cast<QNetworkRequest::Attribute>(QNetworkRequest::User + 71);

QUrl originOf(const QUrl& url)
{
    QUrl origin;
    origin.setScheme(url.scheme().toLower());
    origin.setHost(url.host().toLower());
    const int defaultPort = origin.scheme() == QLatin1String("https") ? 443 : 80;
    origin.setPort(url.port(defaultPort));
    return origin;
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return originOf(a) == originOf(b);
}

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

struct AuthorizedRequests::Job
{
    QNetworkRequest request;
    QUrl url;
    QUrl origin;
    ResponseCallback callback;
    bool sign = false;
    // One renewal of the token per request, whether for a known expiry or for a 401.
    bool retried = false;
    int redirects = 0;
    QString tokenUsed;
    // A POST's body; a GET has none.
    std::optional<QByteArray> postBody;
};

AuthorizedRequests::AuthorizedRequests(QString service, const OAuth2Config& config, ServiceTokens& tokens,
                                       TokenEndpoint& endpoint, NetworkAccess& network, const Clock& clock,
                                       QObject* parent)
    : QObject(parent)
    , m_service(std::move(service))
    , m_apiOrigin(config.apiOrigin.isValid() && !config.apiOrigin.host().isEmpty() ? originOf(config.apiOrigin)
                                                                                   : QUrl())
    , m_treat403As401(config.treat403As401)
    , m_tokens(tokens)
    , m_endpoint(endpoint)
    , m_network(network)
    , m_clock(clock)
    , m_transferTimeoutMs(OAuth2Client::TransferTimeoutMs)
    , m_requestDeadlineMs(OAuth2Client::RequestDeadlineMs)
{}

AuthorizedRequests::~AuthorizedRequests()
{
    m_destroying = true;
    // Aborting finishes each reply at once, which delivers the cancellation to its callback.
    if (m_refreshReply)
        m_refreshReply->abort();
    for (const QPointer<QNetworkReply>& reply : QList(m_inFlight)) {
        if (reply)
            reply->abort();
    }
    for (auto* queue : {&m_waitingForRelease, &m_waitingForRefresh}) {
        for (const std::shared_ptr<Job>& job : std::exchange(*queue, {}))
            deliver(job, OAuth2Response::failure(m_service, job->url, cancelled()));
    }
}

Error AuthorizedRequests::cancelled() const
{
    return OAuth2Error::make(OAuth2Error::Cancelled, tr("The request to %1 was cancelled.").arg(m_service));
}

void AuthorizedRequests::setTimeouts(int transferTimeoutMs, int requestDeadlineMs)
{
    m_transferTimeoutMs = transferTimeoutMs;
    m_requestDeadlineMs = requestDeadlineMs;
}

QNetworkRequest AuthorizedRequests::request(const QUrl& url, QNetworkRequest::CacheLoadControl cachePolicy) const
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, cachePolicy);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(m_transferTimeoutMs);
    if (!m_apiOrigin.isValid() || sameOrigin(url, m_apiOrigin)) {
        request.setAttribute(SignedAttribute, true);
        if (const std::optional<QString> token = m_tokens.accessToken())
            request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    }
    return request;
}

void AuthorizedRequests::perform(QNetworkRequest request, ResponseCallback callback, std::optional<QByteArray> postBody)
{
    auto job = std::make_shared<Job>();
    job->postBody = std::move(postBody);
    job->url = request.url();
    job->origin = m_apiOrigin.isValid() ? m_apiOrigin : originOf(job->url);
    job->sign = request.attribute(SignedAttribute).toBool() && sameOrigin(job->url, job->origin);
    job->request = std::move(request);
    job->callback = std::move(callback);
    if (QThread::currentThread() == thread())
        send(job);
    else
        GuiThread::async(this, [this, job] { send(job); });
}

void AuthorizedRequests::hold()
{
    m_held = true;
}

void AuthorizedRequests::release()
{
    m_held = false;
    for (const std::shared_ptr<Job>& job : std::exchange(m_waitingForRelease, {}))
        send(job);
}

void AuthorizedRequests::send(const std::shared_ptr<Job>& job)
{
    if (job->sign) {
        if (m_held) {
            qCDebug(lcOAuth2).noquote() << m_service + QStringLiteral(": waiting for the authorisation: ") +
                                               OAuth2Log::redacted(job->url);
            m_waitingForRelease.push_back(job);
            return;
        }
        if (m_refreshing) {
            m_waitingForRefresh.push_back(job);
            return;
        }
        if (!job->retried && m_tokens.isAccessTokenExpired() && m_tokens.refreshToken()) {
            job->retried = true;
            m_waitingForRefresh.push_back(job);
            startRefresh();
            return;
        }
    }

    QNetworkRequest request = job->request;
    request.setUrl(job->url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (request.transferTimeout() == 0)
        request.setTransferTimeout(m_transferTimeoutMs);
    const bool signNow = job->sign && sameOrigin(job->url, job->origin);
    job->tokenUsed.clear();
    request.setRawHeader("Authorization", QByteArray());
    if (signNow) {
        if (const std::optional<QString> token = m_tokens.accessToken()) {
            request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
            job->tokenUsed = *token;
        }
    }
    qCDebug(lcOAuth2).noquote() << m_service +
                                       QStringLiteral(": %1 %2 (%3)")
                                           .arg(job->postBody ? QStringLiteral("POST") : QStringLiteral("GET"),
                                                OAuth2Log::redacted(job->url),
                                                signNow ? QStringLiteral("signed") : QStringLiteral("unsigned"));
    QNetworkReply* reply =
        job->postBody ? m_network.manager().post(request, *job->postBody) : m_network.manager().get(request);
    m_inFlight.append(reply);
    ReplyReader::read(reply, this, m_requestDeadlineMs,
                      [this, job](QNetworkReply* done, const QByteArray& body, bool overflow) {
                          m_inFlight.removeAll(done);
                          received(job, done, body, overflow);
                      });
}

void AuthorizedRequests::received(const std::shared_ptr<Job>& job, QNetworkReply* reply, const QByteArray& body,
                                  bool overflow)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_destroying) {
        deliver(job, OAuth2Response::failure(m_service, job->url, cancelled()));
        return;
    }
    if (overflow) {
        deliver(job, OAuth2Response::failure(m_service, job->url,
                                             OAuth2Error::make(OAuth2Error::BodyTooLarge,
                                                               tr("%1 sent an answer larger than %2 MiB, which "
                                                                  "Ledgerly does not read.")
                                                                   .arg(m_service)
                                                                   .arg(ReplyReader::MaxBodyBytes / (1024 * 1024)))));
        return;
    }
    // A connection that failed after the status line leaves a partial body: no answer either.
    if (status == 0 || ReplyReader::isConnectionFailure(reply->error())) {
        qCDebug(lcOAuth2).noquote() << m_service + QStringLiteral(": no answer: ") + reply->errorString();
        QString description;
        if (ReplyReader::isPastDeadline(reply))
            description = tr("%1 took longer than %2 seconds to answer. Check your connection and try again.")
                              .arg(m_service)
                              .arg(m_requestDeadlineMs / 1000);
        else if (ReplyReader::isTimeout(reply->error()))
            description = tr("%1 did not answer within %2 seconds. Check your connection and try again.")
                              .arg(m_service)
                              .arg(m_transferTimeoutMs / 1000);
        else if (status != 0)
            description = tr("%1 broke off its answer: %2. Try again later.").arg(m_service, reply->errorString());
        else
            description = tr("Ledgerly could not reach %1: %2.").arg(m_service, reply->errorString());
        deliver(job,
                OAuth2Response::failure(m_service, job->url, OAuth2Error::make(OAuth2Error::Transport, description)));
        return;
    }

    const QUrl location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (isRedirectStatus(status) && location.isValid()) {
        const QUrl target = job->url.resolved(location);
        const auto refuse = [&](const QString& description) {
            deliver(job, OAuth2Response::failure(m_service, job->url,
                                                 OAuth2Error::make(OAuth2Error::RedirectRefused, description)));
        };
        if (++job->redirects > OAuth2Client::MaxRedirects)
            return refuse(tr("%1 redirected the request too many times.").arg(m_service));
        if (target.scheme() != QLatin1String("https") && target.scheme() != QLatin1String("http"))
            return refuse(tr("%1 redirected the request to an address Ledgerly does not follow.").arg(m_service));
        if (job->url.scheme() == QLatin1String("https") && target.scheme() == QLatin1String("http"))
            return refuse(tr("%1 redirected the request to an unencrypted address, which Ledgerly does not follow.")
                              .arg(m_service));
        if (job->sign && !sameOrigin(target, job->origin)) {
            // The token belongs to the service's API: the rest of the way goes without it.
            job->sign = false;
            qCDebug(lcOAuth2).noquote() << m_service +
                                               QStringLiteral(": redirect leaves the API, continuing without the "
                                                              "token: ") +
                                               OAuth2Log::redacted(target);
        }
        job->url = target;
        send(job);
        return;
    }

    if (job->sign && !job->retried && (status == 401 || (status == 403 && m_treat403As401))) {
        job->retried = true;
        const std::optional<QString> current = m_tokens.accessToken();
        if (current && *current != job->tokenUsed) {
            qCDebug(lcOAuth2).noquote() << m_service + QStringLiteral(": %1 with an older token, sending again with "
                                                                      "the current one")
                                                           .arg(status);
            send(job);
            return;
        }
        if (m_tokens.refreshToken()) {
            qCDebug(lcOAuth2).noquote()
                << m_service + QStringLiteral(": %1, renewing the token before sending again").arg(status);
            m_waitingForRefresh.push_back(job);
            startRefresh();
            return;
        }
    }

    QList<QPair<QByteArray, QByteArray>> headers;
    for (const auto& pair : reply->rawHeaderPairs())
        headers.append({pair.first, pair.second});
    deliver(job,
            OAuth2Response::answer(m_service, job->url, status, body, std::move(headers), m_clock.currentDateTime()));
}

void AuthorizedRequests::deliver(const std::shared_ptr<Job>& job, OAuth2Response response)
{
    qCDebug(lcOAuth2).noquote() << m_service + (response.error()
                                                    ? QStringLiteral(": request failed: ") + response.error()->message()
                                                    : QStringLiteral(": answer %1 from %2")
                                                          .arg(response.statusCode())
                                                          .arg(OAuth2Log::redacted(job->url)));
    ResponseCallback callback = std::exchange(job->callback, nullptr);
    if (!callback)
        return;
    // What follows an answer stays off the GUI thread.
    QThreadPool::globalInstance()->start(ThreadHandOff::handedOver<ThreadHandOff::Queue::ThreadPool>(
        [callback = std::move(callback), response = std::move(response)] { callback(response); }));
}

void AuthorizedRequests::startRefresh()
{
    if (m_refreshing)
        return;
    const std::optional<QString> refreshToken = m_tokens.refreshToken();
    if (!refreshToken) {
        finishRefresh(OAuth2Error::make(
            OAuth2Error::SignInExpired,
            tr("The sign-in to %1 has expired. Remove %1 under Integrations and sign in again.").arg(m_service)));
        return;
    }
    m_refreshing = true;
    const quint64 generation = m_tokens.generation();
    m_refreshReply = m_endpoint.refresh(*refreshToken, [this, generation](Result<TokenAnswer> answer) {
        m_refreshReply = nullptr;
        if (answer.isFailure()) {
            finishRefresh(answer.error());
            return;
        }
        // Tokens forgotten or replaced by a new sign-in meanwhile: the renewed ones belong to the old sign-in.
        if (generation == m_tokens.generation())
            m_tokens.replace(answer.value(), true);
        finishRefresh(std::nullopt);
    });
}

void AuthorizedRequests::finishRefresh(const std::optional<Error>& failure)
{
    m_refreshing = false;
    for (const std::shared_ptr<Job>& job : std::exchange(m_waitingForRefresh, {})) {
        if (failure || m_destroying)
            deliver(job, OAuth2Response::failure(m_service, job->url, m_destroying ? cancelled() : *failure));
        else
            send(job);
    }
}

} // namespace ledgerly
