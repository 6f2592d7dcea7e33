#pragma once

#include "core/Error.h"
#include "core/Result.h"
#include "platform/oauth2/OAuth2Response.h"
#include "platform/oauth2/TokenSet.h"

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>
#include <QVariantMap>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace ledgerly {

class LoopbackRedirectServer;

// Ledgerly's OAuth 2.0 client for one service, with its request loader: the authorisation-code grant with
// PKCE (S256) in the user's browser, token refresh, and requests signed with the access token.
//
// Settings (a QVariantMap, keys as the integrations pass them): "client_id", "client_secret", "authorize_uri",
// "token_uri", "scope" (space-separated), "redirect_uris" (the first is used; http://127.0.0.1[/path] is served
// by a one-shot loopback listener on a free port, any other URI arrives through handleRedirectUrl()),
// "secret_in_body" (client credentials in the token request's body, else HTTP Basic), "verbose" (log the steps
// to the category "ledgerly.oauth2", with every token, code, secret and verifier redacted) and "keychain"
// (restore tokens from the system keychain at creation and store them there).
//
// Threads: the client lives on the GUI thread; its signals and the authorisation completion fire there.
// request() and perform() may be called from any thread. perform()'s callback runs on a worker thread of
// QThreadPool::globalInstance(), never on the GUI thread, so that what follows an answer stays off it.
class OAuth2Client final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isAuthorizing READ isAuthorizing NOTIFY isAuthorizingChanged)
public:
    // How long one request may go without progress before it fails.
    static constexpr int TransferTimeoutMs = 30'000;
    // How long one request may take in all, so that an answer that trickles in ends too.
    static constexpr int RequestDeadlineMs = 300'000;
    // Answers larger than this are not read.
    static constexpr qint64 MaxBodyBytes = 8 * 1024 * 1024;
    static constexpr int MaxRedirects = 10;

    using AuthorizationCompletion = std::function<void(Result<QVariantMap>)>;
    using ResponseCallback = std::function<void(OAuth2Response)>;

    // service names the service in messages and is the keychain item of its tokens. Empty settings make a
    // client that never authorises and holds no tokens.
    OAuth2Client(QString service, QVariantMap settings, QObject* parent = nullptr);
    ~OAuth2Client() override;

    const QString& service() const { return m_service; }
    const QVariantMap& settings() const { return m_settingsMap; }
    // Both a client identifier and the two endpoints are set.
    bool isConfigured() const;

    // The scheme, host and port within which requests are signed, also across the service's redirects.
    // Unset: the origin of each request's own address.
    void setApiOrigin(const QUrl& origin);
    // Answers 403 like 401: renew the token and send once more.
    void setTreat403As401(bool treat);
    // Replaces TransferTimeoutMs and RequestDeadlineMs for the requests sent from now on (tests).
    void setTimeouts(int transferTimeoutMs, int requestDeadlineMs);

    std::optional<QString> accessToken() const;
    std::optional<QString> refreshToken() const;
    bool hasTokens() const;

    // Starts an authorisation in the user's browser (a running one is cancelled first). completion is called
    // once, on the GUI thread: on success with the token response's parameters other than the tokens
    // themselves (the tokens are kept, stored and used from then on), or with the error.
    void authorize(AuthorizationCompletion completion);
    bool isAuthorizing() const { return m_authorization != nullptr; }
    // Ends a running authorisation at once; its completion gets an error of code OAuth2Error::Cancelled.
    void abortAuthorization();
    // Completes the running authorisation from a redirect to the redirect URI: checks its state, takes its code
    // and exchanges it for tokens. Fails when no authorisation runs or the URL is not its redirect; a redirect
    // with a wrong state or an error also ends the authorisation with that error.
    Result<void> handleRedirectUrl(const QUrl& url);
    // Drops the tokens here and in the keychain; later requests carry no token.
    void forgetTokens();

    // A GET request for url, signed with the current access token when url lies in the API origin, never taken
    // from a cache, with the client's transfer time-out.
    QNetworkRequest request(const QUrl& url,
                            QNetworkRequest::CacheLoadControl cachePolicy = QNetworkRequest::AlwaysNetwork) const;
    // Sends request (a GET). A signed request goes out with the token current at sending; it waits while an
    // authorisation runs, and a 401 (403 where asked) renews the token once, with concurrent answers sharing
    // one refresh, and sends the request once more. Redirects are followed up to MaxRedirects; one that leaves
    // the API origin goes on without the token, one from https to http is refused. callback gets the outcome.
    void perform(QNetworkRequest request, ResponseCallback callback);

Q_SIGNALS:
    // Fires when an authorisation starts or ends.
    void isAuthorizingChanged(bool isAuthorizing);
    // Fires when tokens were obtained, renewed, restored from a slow keychain or forgotten.
    void tokensChanged();

private:
    struct Settings
    {
        QString clientId;
        QString clientSecret;
        QUrl authorizeUri;
        QUrl tokenUri;
        QString scope;
        QStringList redirectUris;
        bool secretInBody = false;
        bool verbose = false;
        bool keychain = false;
    };
    struct Authorization;
    struct Job;
    using TokenCompletion = std::function<void(Result<QVariantMap>)>;

    void trace(const QString& message) const;
    void startAuthorization(AuthorizationCompletion completion);
    void finishAuthorization(Result<QVariantMap> result);
    void exchangeCode(const QString& code);
    void postTokenRequest(QUrlQuery form, TokenCompletion completion);
    Result<QVariantMap> readTokenAnswer(QNetworkReply* reply, const QByteArray& body, bool overflow) const;
    void applyTokens(const QVariantMap& answer, bool keepRefreshToken);
    void startRefresh();
    void finishRefresh(const std::optional<Error>& failure);
    bool isAccessTokenExpired() const;

    void submit(std::shared_ptr<Job> job);
    void send(const std::shared_ptr<Job>& job);
    void received(const std::shared_ptr<Job>& job, QNetworkReply* reply, const QByteArray& body, bool overflow);
    void deliver(const std::shared_ptr<Job>& job, OAuth2Response response);
    QNetworkReply* start(QNetworkReply* reply, std::function<void(QNetworkReply*, QByteArray, bool)> done);

    QString m_service;
    QVariantMap m_settingsMap;
    Settings m_settings;
    QUrl m_apiOrigin;
    bool m_treat403As401 = false;
    // Read by request() on any thread.
    std::atomic<int> m_transferTimeoutMs = TransferTimeoutMs;
    int m_requestDeadlineMs = RequestDeadlineMs;

    // Written on the GUI thread, read by request() on any thread.
    mutable QMutex m_tokenMutex;
    TokenSet m_tokens;

    QNetworkAccessManager* m_network = nullptr;
    std::unique_ptr<Authorization> m_authorization;
    quint64 m_authorizationGeneration = 0;
    // Changes when tokens are forgotten or replaced by a new sign-in, so a late renewal does not bring them back.
    quint64 m_tokenGeneration = 0;
    bool m_refreshing = false;
    bool m_destroying = false;
    QPointer<QNetworkReply> m_refreshReply;
    QPointer<QNetworkReply> m_lastTokenReply;
    std::deque<std::shared_ptr<Job>> m_waitingForAuthorization;
    std::deque<std::shared_ptr<Job>> m_waitingForRefresh;
    QList<QPointer<QNetworkReply>> m_inFlight;
};

} // namespace ledgerly
