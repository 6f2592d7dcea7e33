#include "platform/oauth2/SignInFlow.h"

#include "platform/oauth2/FormEncoding.h"
#include "platform/oauth2/LoopbackRedirectServer.h"
#include "platform/oauth2/OAuth2Error.h"
#include "platform/oauth2/OAuth2Log.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QUrlQuery>
#include <algorithm>
#include <array>

namespace ledgerly {

namespace {

QString randomUrlSafe(int bytes)
{
    // Up to 16 words, so at most 64 bytes; 32 bytes need 8 words and give 43 base64url characters
    // without padding.
    std::array<quint32, 16> words{};
    const int count = (bytes + 3) / 4;
    Q_ASSERT(count <= int(words.size()));
    QRandomGenerator::system()->generate(words.begin(), words.begin() + count);
    const QByteArray raw(reinterpret_cast<const char*>(words.data()), bytes);
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

// State of the sign-in that is running; it exists only between start() and finish().
struct SignInFlow::Running
{
    Completion completion;
    quint64 generation = 0;
    QString state;
    QString verifier;
    QString redirectUri;
    QUrl address;
    // Starts true, so browserOpened() reports success until browserFailed() has been seen.
    bool browserOpened = true;
    QPointer<LoopbackRedirectServer> listener;
};

SignInFlow::SignInFlow(QString service, const OAuth2Config& config, const BrowserOpener& openBrowser, QObject* parent)
    : QObject(parent)
    , m_service(std::move(service))
    , m_config(config)
    , m_openBrowser(openBrowser)
{
    // Single-shot, so each start() gets one deadline; the lambda ends whatever runs with
    // SignInTimedOut, and finish() does nothing when nothing runs.
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        finish(
            OAuth2Error::make(OAuth2Error::SignInTimedOut,
                              tr("The sign-in to %1 took too long. Start it again from Integrations.").arg(m_service)));
    });
}

// Closing the listener stops it taking connections; the listener is a child of this object and
// goes away with it, and the completion is dropped uncalled.
SignInFlow::~SignInFlow()
{
    // The owner of the completion goes away with the flow: nobody is left to tell.
    if (m_running && m_running->listener)
        m_running->listener->close();
}

Result<void> SignInFlow::start(Completion completion)
{
    Q_ASSERT(!m_running);
    // Checked before anything is built, so a failure leaves no sign-in running and the completion
    // is simply destroyed.
    if (!m_config.isConfigured() || m_config.redirectUris.isEmpty())
        return OAuth2Error::make(
            OAuth2Error::NotConfigured,
            tr("%1 is not set up in Ledgerly: its client identifier and secret are missing.").arg(m_service));

    // Built locally and moved into m_running only after every step that can fail, so a failed
    // start() leaves isRunning() false.
    auto running = std::make_unique<Running>();
    running->completion = std::move(completion);
    // Pre-increment, so the first sign-in has generation 1.
    running->generation = ++m_generation;
    running->state = randomUrlSafe(32);
    running->verifier = randomUrlSafe(32);

    // Only the first configured redirect URI is used.
    QUrl redirect(m_config.redirectUris.first(), QUrl::StrictMode);
    if (redirect.scheme() == QLatin1String("http") && redirect.host() == QLatin1String("127.0.0.1")) {
        auto* listener = new LoopbackRedirectServer(m_service, this);
        // A redirect that names its port is registered so at the service: only that port will do.
        if (!listener->listen(redirect.path(), running->state, quint16(std::max(redirect.port(), 0)))) {
            // Created with this as parent, so deleteLater() is enough to drop it before returning
            // the failure.
            listener->deleteLater();
            return OAuth2Error::make(
                OAuth2Error::LoopbackUnavailable,
                tr("Ledgerly could not open a local port to receive the answer from %1.").arg(m_service));
        }
        redirect.setPort(listener->port());
        const quint64 generation = running->generation;
        // The captured generation drops a redirect that the listener reports after this sign-in
        // has ended and another has begun.
        connect(listener, &LoopbackRedirectServer::redirectReceived, this, [this, generation](const QUrl& url) {
            if (m_running && m_running->generation == generation)
                (void)handleRedirectUrl(url);
        });
        running->listener = listener;
        qCDebug(lcOAuth2).noquote()
            << m_service + QStringLiteral(": listening for the redirect on 127.0.0.1:%1").arg(listener->port());
    }
    // This encoded text is what handleRedirectUrl() compares against and what the Grant carries.
    running->redirectUri = redirect.toString(QUrl::FullyEncoded);

    // Needs redirectUri set above, since the authorize address carries it.
    running->address = authorizeUrl(*running);
    // Copied out before the move, after which running is null.
    const QUrl address = running->address;
    const quint64 generation = running->generation;
    m_running = std::move(running);
    m_timeout.start(m_timeoutMs);
    qCDebug(lcOAuth2).noquote() << m_service + QStringLiteral(": authorisation started, opening ") +
                                       OAuth2Log::redacted(address);
    // Without a browser the sign-in waits on all the same: the user can open the address by hand.
    // The opener may end after this flow is gone.
    const auto failed = [self = QPointer<SignInFlow>(this), generation] {
        if (self && self->m_running && self->m_running->generation == generation)
            self->browserFailed();
    };
    // No opener, or an opener that reports failure at once, marks the browser as failed
    // synchronously; start() still succeeds.
    if (!m_openBrowser || !m_openBrowser(address, failed))
        browserFailed();
    return {};
}

// Expects a running sign-in; the flag makes browserUnavailable() fire at most once per sign-in.
void SignInFlow::browserFailed()
{
    if (!m_running->browserOpened)
        return;
    m_running->browserOpened = false;
    qCInfo(lcOAuth2).noquote() << m_service + QStringLiteral(": no browser could be opened for the sign-in");
    Q_EMIT browserUnavailable();
}

QUrl SignInFlow::address() const
{
    return m_running ? m_running->address : QUrl();
}

bool SignInFlow::browserOpened() const
{
    // With nothing running this reports true.
    return !m_running || m_running->browserOpened;
}

QUrl SignInFlow::authorizeUrl(const Running& running) const
{
    // S256: the challenge is the SHA-256 of the verifier's text, base64url-encoded without
    // padding.
    const QByteArray challenge = QCryptographicHash::hash(running.verifier.toLatin1(), QCryptographicHash::Sha256)
                                     .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    QList<QPair<QString, QString>> items;
    // Query items already in the configured authorize URL come first, because setQuery() below
    // replaces the whole query.
    for (const auto& [key, value] : QUrlQuery(m_config.authorizeUrl).queryItems(QUrl::FullyDecoded))
        items.append({key, value});
    items.append({QStringLiteral("response_type"), QStringLiteral("code")});
    items.append({QStringLiteral("client_id"), m_config.clientId});
    items.append({QStringLiteral("redirect_uri"), running.redirectUri});
    // Scopes are joined with single spaces; no scope parameter is sent when none are configured.
    if (!m_config.scopes.isEmpty())
        items.append({QStringLiteral("scope"), m_config.scopes.join(QLatin1Char(' '))});
    items.append({QStringLiteral("state"), running.state});
    items.append({QStringLiteral("code_challenge"), QString::fromLatin1(challenge)});
    items.append({QStringLiteral("code_challenge_method"), QStringLiteral("S256")});
    QUrl address = m_config.authorizeUrl;
    address.setQuery(QString::fromLatin1(FormEncoding::encode(items)), QUrl::StrictMode);
    return address;
}

void SignInFlow::cancel()
{
    // Clearing the completion first lets finish() still stop the timer and close the listener
    // while calling nothing.
    if (m_running)
        m_running->completion = nullptr;
    finish(OAuth2Error::make(OAuth2Error::Cancelled, QString()));
}

void SignInFlow::finish(Result<Grant> result)
{
    // Taken out of m_running before the completion runs, so a completion that calls start() again
    // finds nothing running, and a second ending (say the time-out after the redirect) returns
    // here.
    std::unique_ptr<Running> running = std::move(m_running);
    if (!running)
        return;
    m_timeout.stop();
    if (running->listener) {
        running->listener->close();
        // Deferred deletion, since finish() can run inside the listener's own redirectReceived
        // signal.
        running->listener->deleteLater();
    }
    if (running->completion)
        running->completion(std::move(result));
}

Result<void> SignInFlow::handleRedirectUrl(const QUrl& url)
{
    if (!m_running) {
        qCDebug(lcOAuth2).noquote() << m_service + QStringLiteral(": refused a redirect: no authorisation is running");
        return OAuth2Error::make(OAuth2Error::NoAuthorization,
                                 tr("Ledgerly is not waiting for a sign-in to %1. Start the sign-in again from "
                                    "Integrations.")
                                     .arg(m_service));
    }

    const QUrl expected(m_running->redirectUri);
    const auto pathOf = [](const QUrl& u) { return u.path().isEmpty() ? QStringLiteral("/") : u.path(); };
    if (url.scheme().compare(expected.scheme(), Qt::CaseInsensitive) != 0 ||
        url.host().compare(expected.host(), Qt::CaseInsensitive) != 0 || url.port() != expected.port() ||
        pathOf(url) != pathOf(expected)) {
        qCDebug(lcOAuth2).noquote() << m_service +
                                           QStringLiteral(": ignored an address that is not this authorisation's "
                                                          "redirect: ") +
                                           OAuth2Log::redacted(url);
        return OAuth2Error::make(OAuth2Error::NotARedirect,
                                 tr("This address is not an answer to Ledgerly's sign-in to %1.").arg(m_service));
    }

    if (!LoopbackRedirectServer::carriesState(url, m_running->state)) {
        // Anyone can hand Ledgerly such an address; only the answer to this sign-in may end it.
        qCInfo(lcOAuth2).noquote() << m_service + QStringLiteral(": ignored a redirect without this sign-in's state");
        // Returned without finish(): the sign-in keeps waiting for its real answer.
        return OAuth2Error::make(OAuth2Error::StateMismatch,
                                 tr("The answer from %1 does not belong to the sign-in that Ledgerly started, "
                                    "so Ledgerly refused it. Start the sign-in again.")
                                     .arg(m_service));
    }
    qCDebug(lcOAuth2).noquote() << m_service + QStringLiteral(": redirect received: ") + OAuth2Log::redacted(url);
    const QUrlQuery query(url);
    // An error parameter ends the sign-in; access_denied gets its own message, any other code is
    // shown after sanitized() with a limit of 64.
    if (query.hasQueryItem(QStringLiteral("error"))) {
        const QString code =
            OAuth2Error::sanitized(query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded), 64);
        const QString detail =
            OAuth2Error::sanitized(query.queryItemValue(QStringLiteral("error_description"), QUrl::FullyDecoded));
        QString description = code == QLatin1String("access_denied")
                                  ? tr("The sign-in to %1 was cancelled or access was denied.").arg(m_service)
                                  : tr("%1 refused the sign-in (%2).").arg(m_service, code);
        if (!detail.isEmpty())
            description += QLatin1Char(' ') + detail;
        Error error = OAuth2Error::make(OAuth2Error::AuthorizationRefused, description);
        finish(error);
        return error;
    }
    const QStringList codes = query.allQueryItemValues(QStringLiteral("code"), QUrl::FullyDecoded);
    // Exactly one non-empty code is accepted; two code parameters or an empty one end the sign-in
    // with MissingCode.
    if (codes.size() != 1 || codes.first().isEmpty()) {
        Error error = OAuth2Error::make(
            OAuth2Error::MissingCode,
            tr("The answer from %1 carries no authorisation code. Start the sign-in again.").arg(m_service));
        finish(error);
        return error;
    }

    // The Grant is built from m_running before finish() runs and takes it away.
    finish(Grant{codes.first(), m_running->verifier, m_running->redirectUri});
    return {};
}

} // namespace ledgerly
