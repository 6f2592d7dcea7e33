#pragma once

#include "core/Error.h"
#include "core/Result.h"
#include "platform/oauth2/OAuth2Config.h"
#include "platform/oauth2/OAuth2Services.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>

namespace ledgerly {

class LoopbackRedirectServer;

// One sign-in in the user's browser, up to the authorisation code: the authorize address with a fresh state
// and PKCE (S256) challenge, the loopback listener or the wait for a ledgerly: redirect, and the check that a
// redirect is this sign-in's own. GUI thread only.
class SignInFlow final : public QObject
{
    Q_OBJECT
public:
    // How long a sign-in waits for the browser to come back, so that its listener does not stay open for good.
    static constexpr int TimeoutMs = 10 * 60 * 1000;

    // What the token endpoint needs to finish the sign-in.
    struct Grant
    {
        QString code;
        QString verifier;
        QString redirectUri;
    };
    using Completion = std::function<void(Result<Grant>)>;

    // config and openBrowser must outlive the flow.
    SignInFlow(QString service, const OAuth2Config& config, const BrowserOpener& openBrowser,
               QObject* parent = nullptr);
    ~SignInFlow() override;

    // Opens the authorize address; completion is called once, later, on the GUI thread, with the code or with
    // why the sign-in ended (a redirect with an error, the time-out). A browser that cannot be opened does not end
    // it: the user may open address() by hand. Fails at once (and never calls completion) when the client is not
    // configured or no loopback port could be opened. A running sign-in must be ended first.
    Result<void> start(Completion completion);
    bool isRunning() const { return m_running != nullptr; }
    // The running sign-in's authorize address (its state and PKCE challenge are no secrets); empty when none runs.
    QUrl address() const;
    // False when the running sign-in's address could not be opened in a browser.
    bool browserOpened() const;
    // Ends the running sign-in without calling its completion (its owner has moved on).
    void cancel();
    // Replaces TimeoutMs for the sign-ins started from now on (tests).
    void setTimeout(int timeoutMs) { m_timeoutMs = timeoutMs; }

    // A redirect to the redirect URI: one with this sign-in's state ends it, with its code or its error. One
    // with another state or none is refused (StateMismatch), logged without its parameters and otherwise
    // ignored: another program may have sent it, and the real answer may still come.
    Result<void> handleRedirectUrl(const QUrl& url);

Q_SIGNALS:
    // Fires when the running sign-in's address could not be opened in a browser, at its start or later.
    void browserUnavailable();

private:
    struct Running;

    void browserFailed();
    QUrl authorizeUrl(const Running& running) const;
    // Ends the running sign-in; its completion gets result.
    void finish(Result<Grant> result);

    QString m_service;
    const OAuth2Config& m_config;
    const BrowserOpener& m_openBrowser;
    std::unique_ptr<Running> m_running;
    quint64 m_generation = 0;
    QTimer m_timeout;
    int m_timeoutMs = TimeoutMs;
};

} // namespace ledgerly
