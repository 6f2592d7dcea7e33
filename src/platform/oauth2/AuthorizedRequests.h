#pragma once

#include "core/Error.h"
#include "platform/oauth2/OAuth2Config.h"
#include "platform/oauth2/OAuth2Response.h"

#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QNetworkReply;

namespace ledgerly {

class Clock;
class NetworkAccess;
class ServiceTokens;
class TokenEndpoint;

// The requests of one service signed with its access token: the token renewed before a known expiry and after
// a 401 (403 where configured), once per request and shared by concurrent answers; redirects followed within
// limits, the token kept within the API origin; time-outs and a cap on the size of answers. Lives on the GUI
// thread; request() and perform() may be called from any thread.
class AuthorizedRequests final : public QObject
{
    Q_OBJECT
public:
    using ResponseCallback = std::function<void(OAuth2Response)>;

    // Everything but parent must outlive this object.
    AuthorizedRequests(QString service, const OAuth2Config& config, ServiceTokens& tokens, TokenEndpoint& endpoint,
                       NetworkAccess& network, const Clock& clock, QObject* parent = nullptr);
    // Cancels what is still running or waiting; each callback gets an error of code OAuth2Error::Cancelled.
    ~AuthorizedRequests() override;

    void setTimeouts(int transferTimeoutMs, int requestDeadlineMs);

    // See OAuth2Client::request() and OAuth2Client::perform().
    QNetworkRequest request(const QUrl& url, QNetworkRequest::CacheLoadControl cachePolicy) const;
    void perform(QNetworkRequest request, ResponseCallback callback, std::optional<QByteArray> postBody = std::nullopt);

    // While held, signed requests wait (a sign-in runs and will bring the token); release() sends them.
    void hold();
    void release();

private:
    struct Job;

    void send(const std::shared_ptr<Job>& job);
    void received(const std::shared_ptr<Job>& job, QNetworkReply* reply, const QByteArray& body, bool overflow);
    void deliver(const std::shared_ptr<Job>& job, OAuth2Response response);
    void startRefresh();
    void finishRefresh(const std::optional<Error>& failure);
    Error cancelled() const;

    QString m_service;
    QUrl m_apiOrigin;
    bool m_treat403As401;
    ServiceTokens& m_tokens;
    TokenEndpoint& m_endpoint;
    NetworkAccess& m_network;
    const Clock& m_clock;
    // Read by request() on any thread.
    std::atomic<int> m_transferTimeoutMs;
    int m_requestDeadlineMs;

    bool m_held = false;
    bool m_refreshing = false;
    bool m_destroying = false;
    QPointer<QNetworkReply> m_refreshReply;
    std::deque<std::shared_ptr<Job>> m_waitingForRelease;
    std::deque<std::shared_ptr<Job>> m_waitingForRefresh;
    QList<QPointer<QNetworkReply>> m_inFlight;
};

} // namespace ledgerly
