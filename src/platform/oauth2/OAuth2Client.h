#pragma once

#include "core/Error.h"
#include "core/Result.h"
#include "platform/oauth2/OAuth2Config.h"
#include "platform/oauth2/OAuth2Response.h"
#include "platform/oauth2/OAuth2Services.h"
#include "platform/oauth2/TokenSet.h"

#include <QNetworkRequest>
#include <QObject>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

namespace ledgerly {

class AuthorizedRequests;
class ServiceTokens;
class SignInFlow;
class TokenEndpoint;

// Ledgerly's OAuth 2.0 client for one service, as the rest of the application sees it: the authorisation-code
// grant with PKCE (S256) in the user's browser (SignInFlow, then TokenEndpoint), the service's tokens
// (ServiceTokens, kept in the TokenStore) and requests signed with them (AuthorizedRequests).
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

    // service names the service in messages and its tokens in the token store. A configured client starts
    // restoring its tokens from services.tokenStore (restoreFinished() tells when it is done); an unconfigured
    // one never authorises and holds no tokens. What services refers to must outlive the client.
    OAuth2Client(QString service, OAuth2Config config, const OAuth2Services& services, QObject* parent = nullptr);
    ~OAuth2Client() override;

    const QString& service() const { return m_service; }
    const OAuth2Config& config() const { return *m_config; }
    bool isConfigured() const { return m_config->isConfigured(); }
    // Gives a client made without identifiers its configuration (the user has just set it up), and restores
    // its stored tokens. A configured client keeps its own: nothing of it may change under a sign-in.
    void configure(OAuth2Config config);

    // Replaces TransferTimeoutMs and RequestDeadlineMs for the requests sent from now on (tests).
    void setTimeouts(int transferTimeoutMs, int requestDeadlineMs);
    // Replaces how long a sign-in waits for the browser to come back (SignInFlow::TimeoutMs; tests).
    void setSignInTimeout(int timeoutMs);

    std::optional<QString> accessToken() const;
    std::optional<QString> refreshToken() const;
    bool hasTokens() const;
    // The stored tokens are still being read (a keyring may be slow or locked).
    bool isRestoring() const;

    // Starts an authorisation in the user's browser (a running one is cancelled first). completion is called
    // once, on the GUI thread: on success with the token response's parameters other than the tokens
    // themselves (the tokens are kept, stored and used from then on), or with the error.
    void authorize(AuthorizationCompletion completion);
    bool isAuthorizing() const { return m_authorization != nullptr; }
    // Ends a running authorisation at once; its completion gets an error of code OAuth2Error::Cancelled. Its
    // listener closes, and a later redirect with its state is refused.
    void abortAuthorization();
    // The running authorisation's address in the browser, for the user to open by hand when no browser could be
    // opened (it carries the state and the PKCE challenge, which are no secrets); empty when none waits for it.
    QUrl signInAddress() const;
    // False while the running authorisation waits for a browser that could not be opened.
    bool browserOpened() const;
    // Completes the running authorisation from a redirect to the redirect URI: checks its state, takes its code
    // and exchanges it for tokens. Fails when no authorisation runs or the URL is not its redirect; a redirect
    // with a wrong state (or none) is refused and changes nothing; one with an error ends the authorisation.
    Result<void> handleRedirectUrl(const QUrl& url);
    // Drops the tokens here and in the token store; later requests carry no token. Returns what they were, for
    // an undo that holds them in memory only.
    TokenSet forgetTokens();
    // Takes back tokens forgetTokens() returned, here and in the token store.
    void reinstateTokens(const TokenSet& tokens);

    // A GET request for url, signed with the current access token when url lies in the API origin, never taken
    // from a cache, with the client's transfer time-out.
    QNetworkRequest request(const QUrl& url,
                            QNetworkRequest::CacheLoadControl cachePolicy = QNetworkRequest::AlwaysNetwork) const;
    // Sends request (a GET). A signed request goes out with the token current at sending; it waits while an
    // authorisation runs, and a 401 (403 where configured) renews the token once, with concurrent answers
    // sharing one refresh, and sends the request once more. Redirects are followed up to MaxRedirects; one that
    // leaves the API origin goes on without the token, one from https to http is refused. callback gets the
    // outcome.
    void perform(QNetworkRequest request, ResponseCallback callback);
    // Sends request as a POST of body, signed and renewed as perform() does; callback gets the outcome.
    void post(QNetworkRequest request, QByteArray body, ResponseCallback callback);

Q_SIGNALS:
    // Fires when an authorisation starts or ends.
    void isAuthorizingChanged(bool isAuthorizing);
    // Fires when the running authorisation's address could not be opened in a browser (at once, or when the
    // desktop's opener failed later): signInAddress() is then for the user to open by hand.
    void browserUnavailable();
    // Fires when tokens were obtained, renewed, restored or forgotten.
    void tokensChanged();
    // Fires once when the restore of the stored tokens has finished (possibly inside the constructor); found
    // says whether it brought tokens.
    void restoreFinished(bool found);

private:
    struct Authorization;

    void finishAuthorization(Result<QVariantMap> result);
    void exchange(const QString& code, const QString& redirectUri, const QString& verifier);

    QString m_service;
    OAuth2Services m_services;
    // As set, for the parts configure makes again.
    std::optional<std::pair<int, int>> m_timeouts;
    std::optional<int> m_signInTimeout;
    // On the heap, so that the parts may keep a reference to it.
    std::unique_ptr<const OAuth2Config> m_config;
    // Declared in the order of their dependencies: each part is destroyed before what it uses.
    std::unique_ptr<ServiceTokens> m_tokens;
    std::unique_ptr<TokenEndpoint> m_endpoint;
    std::unique_ptr<SignInFlow> m_signIn;
    std::unique_ptr<AuthorizedRequests> m_requests;
    std::unique_ptr<Authorization> m_authorization;
    quint64 m_authorizationGeneration = 0;
};

} // namespace ledgerly
