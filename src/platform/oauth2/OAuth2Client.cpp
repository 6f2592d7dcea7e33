#include "platform/oauth2/OAuth2Client.h"

#include "core/Clock.h"
#include "core/MainQueue.h"
#include "core/ThreadHandOff.h"
#include "platform/oauth2/Browser.h"
#include "platform/oauth2/LoopbackRedirectServer.h"
#include "platform/oauth2/OAuth2Error.h"
#include "platform/oauth2/TokenKeychain.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <array>

Q_LOGGING_CATEGORY(lcOAuth2, "ledgerly.oauth2")

namespace ledgerly {

namespace {

// Marks requests made by request(): perform() signs them with the token current when they go out.
constexpr auto SignedAttribute = static_cast<QNetworkRequest::Attribute>(QNetworkRequest::User + 71);
// Renewal is started a little before the announced expiry, so a token does not run out on the way.
constexpr qint64 ExpiryMarginSecs = 30;

QString randomUrlSafe(int bytes)
{
    std::array<quint32, 16> words{};
    const int count = (bytes + 3) / 4;
    Q_ASSERT(count <= int(words.size()));
    QRandomGenerator::system()->generate(words.begin(), words.begin() + count);
    const QByteArray raw(reinterpret_cast<const char*>(words.data()), bytes);
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool constantTimeEquals(const QString& a, const QString& b)
{
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    if (x.size() != y.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < x.size(); ++i)
        difference |= static_cast<unsigned char>(x[i] ^ y[i]);
    return difference == 0;
}

QByteArray formEncode(const QList<QPair<QString, QString>>& items)
{
    QByteArray out;
    for (const auto& [key, value] : items) {
        if (!out.isEmpty())
            out += '&';
        out += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    return out;
}

QList<QPair<QString, QString>> formItems(const QUrlQuery& query)
{
    QList<QPair<QString, QString>> items;
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded))
        items.append({key, value});
    return items;
}

bool isSensitiveKey(const QString& key)
{
    static const QStringList keys{QStringLiteral("code"),          QStringLiteral("state"),
                                  QStringLiteral("access_token"),  QStringLiteral("refresh_token"),
                                  QStringLiteral("id_token"),      QStringLiteral("client_secret"),
                                  QStringLiteral("code_verifier"), QStringLiteral("code_challenge"),
                                  QStringLiteral("token"),         QStringLiteral("password")};
    return keys.contains(key, Qt::CaseInsensitive);
}

// An address as it may appear in the log: user info dropped and every secret-bearing parameter redacted.
QString redacted(const QUrl& url)
{
    QUrl copy = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveFragment);
    QUrlQuery query(copy);
    QUrlQuery safe;
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded))
        safe.addQueryItem(key, isSensitiveKey(key) ? QStringLiteral("<redacted>") : value);
    copy.setQuery(safe);
    return copy.toString();
}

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

QVariantMap parseTokenAnswer(const QByteArray& body, const QByteArray& contentType)
{
    QVariantMap params;
    const QByteArray trimmed = body.trimmed();
    if (contentType.contains("json") || trimmed.startsWith('{')) {
        const QJsonDocument document = QJsonDocument::fromJson(trimmed);
        if (!document.isObject())
            return params;
        const QJsonObject object = document.object();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it->isString())
                params.insert(it.key(), it->toString());
            else if (it->isDouble())
                params.insert(it.key(), QString::number(it->toInteger()));
        }
        return params;
    }
    const QUrlQuery query(QString::fromUtf8(trimmed).replace(QLatin1Char('+'), QLatin1Char(' ')));
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded))
        params.insert(key, value);
    return params;
}

bool isTimeout(QNetworkReply::NetworkError error)
{
    return error == QNetworkReply::TimeoutError || error == QNetworkReply::OperationCanceledError;
}

// A failure of the connection itself (refused, reset, closed early, timed out), as opposed to an answer
// whose status is an error. It may come after the status line, with part of the body read.
bool isConnectionFailure(QNetworkReply::NetworkError error)
{
    return error > QNetworkReply::NoError && error < QNetworkReply::ProxyConnectionRefusedError;
}

// Set on a reply that the client aborted because it took longer than the request deadline.
constexpr char PastDeadlineProperty[] = "ledgerlyPastDeadline";

} // namespace

struct OAuth2Client::Authorization
{
    AuthorizationCompletion completion;
    quint64 generation = 0;
    QString state;
    QString verifier;
    QString redirectUri;
    QPointer<LoopbackRedirectServer> listener;
    QPointer<QNetworkReply> exchange;
    bool exchanging = false;
};

struct OAuth2Client::Job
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
};

OAuth2Client::OAuth2Client(QString service, QVariantMap settings, QObject* parent)
    : QObject(parent)
    , m_service(std::move(service))
    , m_settingsMap(std::move(settings))
    , m_network(new QNetworkAccessManager(this))
{
    m_settings.clientId = m_settingsMap.value(QStringLiteral("client_id")).toString();
    m_settings.clientSecret = m_settingsMap.value(QStringLiteral("client_secret")).toString();
    m_settings.authorizeUri = QUrl(m_settingsMap.value(QStringLiteral("authorize_uri")).toString(), QUrl::StrictMode);
    m_settings.tokenUri = QUrl(m_settingsMap.value(QStringLiteral("token_uri")).toString(), QUrl::StrictMode);
    m_settings.scope = m_settingsMap.value(QStringLiteral("scope")).toString();
    m_settings.redirectUris = m_settingsMap.value(QStringLiteral("redirect_uris")).toStringList();
    m_settings.secretInBody = m_settingsMap.value(QStringLiteral("secret_in_body")).toBool();
    m_settings.verbose = m_settingsMap.value(QStringLiteral("verbose")).toBool();
    m_settings.keychain = m_settingsMap.value(QStringLiteral("keychain")).toBool();

    m_network->setAutoDeleteReplies(false);

    if (m_settings.keychain && isConfigured()) {
        TokenKeychain& keychain = TokenKeychain::shared();
        if (const std::optional<TokenSet> restored = keychain.restore(m_service)) {
            m_tokens = *restored;
            trace(QStringLiteral("restored tokens from the keychain"));
        }
        connect(&keychain, &TokenKeychain::restoredLate, this, [this](const QString& name, const TokenSet& tokens) {
            if (name != m_service || hasTokens())
                return;
            {
                QMutexLocker lock(&m_tokenMutex);
                m_tokens = tokens;
            }
            trace(QStringLiteral("restored tokens from the keychain after a delay"));
            Q_EMIT tokensChanged();
        });
    }
}

OAuth2Client::~OAuth2Client()
{
    m_destroying = true;
    if (m_authorization) {
        // The owner of the completion goes away with the client: nobody is left to tell.
        if (m_authorization->listener)
            m_authorization->listener->close();
        m_authorization.reset();
    }
    if (m_refreshReply)
        m_refreshReply->abort();
    for (const QPointer<QNetworkReply>& reply : QList(m_inFlight)) {
        if (reply)
            reply->abort();
    }
    const Error cancelled =
        OAuth2Error::make(OAuth2Error::Cancelled, tr("The request to %1 was cancelled.").arg(m_service));
    for (auto* queue : {&m_waitingForAuthorization, &m_waitingForRefresh}) {
        for (const std::shared_ptr<Job>& job : std::exchange(*queue, {}))
            deliver(job, OAuth2Response::failure(m_service, job->url, cancelled));
    }
}

bool OAuth2Client::isConfigured() const
{
    return !m_settings.clientId.isEmpty() && m_settings.authorizeUri.isValid() &&
           !m_settings.authorizeUri.isRelative() && m_settings.tokenUri.isValid() && !m_settings.tokenUri.isRelative();
}

void OAuth2Client::setTimeouts(int transferTimeoutMs, int requestDeadlineMs)
{
    m_transferTimeoutMs = transferTimeoutMs;
    m_requestDeadlineMs = requestDeadlineMs;
}

void OAuth2Client::setApiOrigin(const QUrl& origin)
{
    m_apiOrigin = origin.isValid() && !origin.host().isEmpty() ? originOf(origin) : QUrl();
}

void OAuth2Client::setTreat403As401(bool treat)
{
    m_treat403As401 = treat;
}

std::optional<QString> OAuth2Client::accessToken() const
{
    QMutexLocker lock(&m_tokenMutex);
    if (m_tokens.accessToken.isEmpty())
        return std::nullopt;
    return m_tokens.accessToken;
}

std::optional<QString> OAuth2Client::refreshToken() const
{
    QMutexLocker lock(&m_tokenMutex);
    if (m_tokens.refreshToken.isEmpty())
        return std::nullopt;
    return m_tokens.refreshToken;
}

bool OAuth2Client::hasTokens() const
{
    QMutexLocker lock(&m_tokenMutex);
    return !m_tokens.isEmpty();
}

void OAuth2Client::trace(const QString& message) const
{
    if (m_settings.verbose)
        qCDebug(lcOAuth2).noquote() << m_service + QLatin1String(": ") + message;
}

// ---- authorisation ----

void OAuth2Client::authorize(AuthorizationCompletion completion)
{
    if (m_authorization)
        finishAuthorization(OAuth2Error::make(
            OAuth2Error::Cancelled, tr("The sign-in to %1 was cancelled because a new one started.").arg(m_service)));
    startAuthorization(std::move(completion));
}

void OAuth2Client::startAuthorization(AuthorizationCompletion completion)
{
    const auto failLater = [this](AuthorizationCompletion done, Error error) {
        QMetaObject::invokeMethod(
            this, [done = std::move(done), error = std::move(error)] { done(error); }, Qt::QueuedConnection);
    };
    if (!isConfigured() || m_settings.redirectUris.isEmpty()) {
        failLater(
            std::move(completion),
            OAuth2Error::make(
                OAuth2Error::NotConfigured,
                tr("%1 is not set up in Ledgerly: its client identifier and secret are missing.").arg(m_service)));
        return;
    }

    auto authorization = std::make_unique<Authorization>();
    authorization->completion = std::move(completion);
    authorization->generation = ++m_authorizationGeneration;
    authorization->state = randomUrlSafe(32);
    authorization->verifier = randomUrlSafe(32);
    const QByteArray challenge =
        QCryptographicHash::hash(authorization->verifier.toLatin1(), QCryptographicHash::Sha256)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);

    QUrl redirect(m_settings.redirectUris.first(), QUrl::StrictMode);
    if (redirect.scheme() == QLatin1String("http") && redirect.host() == QLatin1String("127.0.0.1")) {
        auto* listener = new LoopbackRedirectServer(m_service, this);
        if (!listener->listen(redirect.path())) {
            listener->deleteLater();
            failLater(std::move(authorization->completion),
                      OAuth2Error::make(
                          OAuth2Error::LoopbackUnavailable,
                          tr("Ledgerly could not open a local port to receive the answer from %1.").arg(m_service)));
            return;
        }
        redirect.setPort(listener->port());
        const quint64 generation = authorization->generation;
        connect(listener, &LoopbackRedirectServer::redirectReceived, this, [this, generation](const QUrl& url) {
            if (m_authorization && m_authorization->generation == generation)
                (void)handleRedirectUrl(url);
        });
        authorization->listener = listener;
        trace(QStringLiteral("listening for the redirect on 127.0.0.1:%1").arg(listener->port()));
    }
    authorization->redirectUri = redirect.toString(QUrl::FullyEncoded);

    QList<QPair<QString, QString>> items = formItems(QUrlQuery(m_settings.authorizeUri));
    items.append({QStringLiteral("response_type"), QStringLiteral("code")});
    items.append({QStringLiteral("client_id"), m_settings.clientId});
    items.append({QStringLiteral("redirect_uri"), authorization->redirectUri});
    if (!m_settings.scope.isEmpty())
        items.append({QStringLiteral("scope"), m_settings.scope});
    items.append({QStringLiteral("state"), authorization->state});
    items.append({QStringLiteral("code_challenge"), QString::fromLatin1(challenge)});
    items.append({QStringLiteral("code_challenge_method"), QStringLiteral("S256")});
    QUrl authorizeUrl = m_settings.authorizeUri;
    authorizeUrl.setQuery(QString::fromLatin1(formEncode(items)), QUrl::StrictMode);

    const quint64 generation = authorization->generation;
    m_authorization = std::move(authorization);
    Q_EMIT isAuthorizingChanged(true);
    trace(QStringLiteral("authorisation started, opening ") + redacted(authorizeUrl));

    if (!Browser::open(authorizeUrl)) {
        QMetaObject::invokeMethod(
            this,
            [this, generation] {
                if (m_authorization && m_authorization->generation == generation)
                    finishAuthorization(OAuth2Error::make(
                        OAuth2Error::BrowserUnavailable,
                        tr("Ledgerly could not open a web browser to sign in to %1. Set a default web browser and "
                           "try again.")
                            .arg(m_service)));
            },
            Qt::QueuedConnection);
    }
}

void OAuth2Client::finishAuthorization(Result<QVariantMap> result)
{
    std::unique_ptr<Authorization> authorization = std::move(m_authorization);
    if (!authorization)
        return;
    if (authorization->listener) {
        authorization->listener->close();
        authorization->listener->deleteLater();
    }
    if (authorization->exchange)
        authorization->exchange->abort();
    trace(result.isSuccess() ? QStringLiteral("authorisation succeeded")
                             : QStringLiteral("authorisation ended: ") + result.error().message());
    Q_EMIT isAuthorizingChanged(false);
    if (authorization->completion)
        authorization->completion(std::move(result));
    for (const std::shared_ptr<Job>& job : std::exchange(m_waitingForAuthorization, {}))
        send(job);
}

void OAuth2Client::abortAuthorization()
{
    if (m_authorization)
        finishAuthorization(
            OAuth2Error::make(OAuth2Error::Cancelled, tr("The sign-in to %1 was cancelled.").arg(m_service)));
}

Result<void> OAuth2Client::handleRedirectUrl(const QUrl& url)
{
    if (!m_authorization) {
        trace(QStringLiteral("refused a redirect: no authorisation is running"));
        return OAuth2Error::make(OAuth2Error::NoAuthorization,
                                 tr("Ledgerly is not waiting for a sign-in to %1. Start the sign-in again from "
                                    "Integrations.")
                                     .arg(m_service));
    }
    if (m_authorization->exchanging)
        return OAuth2Error::make(OAuth2Error::NotARedirect,
                                 tr("The sign-in to %1 is already being completed.").arg(m_service));

    const QUrl expected(m_authorization->redirectUri);
    const auto pathOf = [](const QUrl& u) { return u.path().isEmpty() ? QStringLiteral("/") : u.path(); };
    if (url.scheme().compare(expected.scheme(), Qt::CaseInsensitive) != 0 ||
        url.host().compare(expected.host(), Qt::CaseInsensitive) != 0 || url.port() != expected.port() ||
        pathOf(url) != pathOf(expected)) {
        trace(QStringLiteral("ignored an address that is not this authorisation's redirect: ") + redacted(url));
        return OAuth2Error::make(OAuth2Error::NotARedirect,
                                 tr("This address is not an answer to Ledgerly's sign-in to %1.").arg(m_service));
    }

    trace(QStringLiteral("redirect received: ") + redacted(url));
    const QUrlQuery query(url);
    const QStringList states = query.allQueryItemValues(QStringLiteral("state"), QUrl::FullyDecoded);
    if (states.size() != 1 || !constantTimeEquals(states.first(), m_authorization->state)) {
        Error error = OAuth2Error::make(OAuth2Error::StateMismatch,
                                        tr("The answer from %1 does not belong to the sign-in that Ledgerly started, "
                                           "so Ledgerly refused it. Start the sign-in again.")
                                            .arg(m_service));
        finishAuthorization(error);
        return error;
    }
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
        finishAuthorization(error);
        return error;
    }
    const QStringList codes = query.allQueryItemValues(QStringLiteral("code"), QUrl::FullyDecoded);
    if (codes.size() != 1 || codes.first().isEmpty()) {
        Error error = OAuth2Error::make(
            OAuth2Error::MissingCode,
            tr("The answer from %1 carries no authorisation code. Start the sign-in again.").arg(m_service));
        finishAuthorization(error);
        return error;
    }
    m_authorization->exchanging = true;
    exchangeCode(codes.first());
    return {};
}

void OAuth2Client::exchangeCode(const QString& code)
{
    trace(QStringLiteral("exchanging the authorisation code at ") + redacted(m_settings.tokenUri));
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("authorization_code"));
    form.addQueryItem(QStringLiteral("code"), code);
    form.addQueryItem(QStringLiteral("redirect_uri"), m_authorization->redirectUri);
    form.addQueryItem(QStringLiteral("code_verifier"), m_authorization->verifier);
    const quint64 generation = m_authorization->generation;
    postTokenRequest(form, [this, generation](Result<QVariantMap> answer) {
        if (!m_authorization || m_authorization->generation != generation)
            return;
        m_authorization->exchange = nullptr;
        if (answer.isFailure()) {
            finishAuthorization(answer.error());
            return;
        }
        ++m_tokenGeneration;
        applyTokens(answer.value(), false);
        QVariantMap visible = answer.value();
        for (const char* key : {"access_token", "refresh_token", "id_token"})
            visible.remove(QLatin1String(key));
        finishAuthorization(visible);
    });
    m_authorization->exchange = m_lastTokenReply;
}

// ---- tokens ----

void OAuth2Client::postTokenRequest(QUrlQuery form, TokenCompletion completion)
{
    QNetworkRequest request(m_settings.tokenUri);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader("Accept", "application/json");
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(m_transferTimeoutMs);

    QList<QPair<QString, QString>> items = formItems(form);
    if (m_settings.secretInBody || m_settings.clientSecret.isEmpty()) {
        items.append({QStringLiteral("client_id"), m_settings.clientId});
        if (!m_settings.clientSecret.isEmpty())
            items.append({QStringLiteral("client_secret"), m_settings.clientSecret});
    } else {
        // RFC 6749 2.3.1: both parts form-encoded before they are joined for Basic.
        const QByteArray credentials =
            QUrl::toPercentEncoding(m_settings.clientId) + ':' + QUrl::toPercentEncoding(m_settings.clientSecret);
        request.setRawHeader("Authorization", "Basic " + credentials.toBase64());
    }
    trace(QStringLiteral("token request (%1), client authenticated %2")
              .arg(form.queryItemValue(QStringLiteral("grant_type")),
                   m_settings.clientSecret.isEmpty() ? QStringLiteral("by identifier only")
                   : m_settings.secretInBody         ? QStringLiteral("in the body")
                                                     : QStringLiteral("with HTTP Basic")));

    QNetworkReply* reply = m_network->post(request, formEncode(items));
    m_lastTokenReply = reply;
    start(reply, [this, completion = std::move(completion)](QNetworkReply* done, QByteArray body, bool overflow) {
        completion(readTokenAnswer(done, body, overflow));
    });
}

Result<QVariantMap> OAuth2Client::readTokenAnswer(QNetworkReply* reply, const QByteArray& body, bool overflow) const
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const auto fail = [](QString description) {
        return OAuth2Error::make(OAuth2Error::TokenRequestFailed, std::move(description));
    };
    if (overflow)
        return fail(tr("%1 sent an oversized answer to the sign-in request.").arg(m_service));
    if (status == 0 || isConnectionFailure(reply->error())) {
        trace(QStringLiteral("token request failed: ") + reply->errorString());
        if (reply->error() == QNetworkReply::OperationCanceledError && m_destroying)
            return fail(tr("The sign-in to %1 was cancelled.").arg(m_service));
        return fail(isTimeout(reply->error())
                        ? tr("%1 did not answer the sign-in request in time. Check your connection and try again.")
                              .arg(m_service)
                        : tr("Ledgerly could not reach %1 to sign in: %2.").arg(m_service, reply->errorString()));
    }
    const QVariantMap params = parseTokenAnswer(body, reply->header(QNetworkRequest::ContentTypeHeader).toByteArray());
    trace(
        QStringLiteral("token answer: status %1, fields %2").arg(status).arg(params.keys().join(QLatin1String(", "))));
    if (params.contains(QStringLiteral("error"))) {
        const QString code = OAuth2Error::sanitized(params.value(QStringLiteral("error")).toString(), 64);
        const QString detail = OAuth2Error::sanitized(params.value(QStringLiteral("error_description")).toString());
        QString description;
        if (code == QLatin1String("invalid_client") || code == QLatin1String("incorrect_client_credentials") ||
            code == QLatin1String("unauthorized_client"))
            description = tr("%1 did not accept Ledgerly's client credentials (%2). Check “%1 Client ID” and “%1 "
                             "Client Secret” in Ledgerly's info.json.")
                              .arg(m_service, code);
        else if (code == QLatin1String("invalid_grant") || code == QLatin1String("bad_verification_code") ||
                 code == QLatin1String("bad_refresh_token"))
            description = tr("%1 no longer accepts this sign-in (%2). Remove %1 under Integrations and sign in again.")
                              .arg(m_service, code);
        else
            description = tr("%1 refused the sign-in (%2).").arg(m_service, code);
        if (!detail.isEmpty())
            description += QLatin1Char(' ') + detail;
        return fail(description);
    }
    if (status < 200 || status > 299) {
        const QString phrase = OAuth2Error::reasonPhrase(status);
        return fail(tr("%1 answered the sign-in request with %2 %3. Try again later.")
                        .arg(m_service)
                        .arg(status)
                        .arg(phrase)
                        .simplified());
    }
    if (params.value(QStringLiteral("access_token")).toString().isEmpty())
        return fail(tr("%1 did not send an access token.").arg(m_service));
    const QString type = params.value(QStringLiteral("token_type")).toString();
    if (!type.isEmpty() && type.compare(QLatin1String("bearer"), Qt::CaseInsensitive) != 0)
        return fail(tr("%1 sent a token of type “%2”, which Ledgerly cannot use.")
                        .arg(m_service, OAuth2Error::sanitized(type, 32)));
    return params;
}

void OAuth2Client::applyTokens(const QVariantMap& answer, bool keepRefreshToken)
{
    TokenSet tokens;
    tokens.accessToken = answer.value(QStringLiteral("access_token")).toString();
    tokens.refreshToken = answer.value(QStringLiteral("refresh_token")).toString();
    tokens.scope = answer.value(QStringLiteral("scope")).toString();
    bool ok = false;
    const qint64 expiresIn = answer.value(QStringLiteral("expires_in")).toString().toLongLong(&ok);
    if (ok && expiresIn > 0)
        tokens.expiry = Clock::now().addSecs(expiresIn);
    {
        QMutexLocker lock(&m_tokenMutex);
        if (keepRefreshToken && tokens.refreshToken.isEmpty())
            tokens.refreshToken = m_tokens.refreshToken;
        if (keepRefreshToken && tokens.scope.isEmpty())
            tokens.scope = m_tokens.scope;
        m_tokens = tokens;
    }
    trace(tokens.expiry.isValid() ? QStringLiteral("new tokens, the access token expires in %1 s").arg(expiresIn)
                                  : QStringLiteral("new tokens, no expiry announced"));
    if (m_settings.keychain)
        TokenKeychain::shared().store(m_service, tokens);
    Q_EMIT tokensChanged();
}

void OAuth2Client::forgetTokens()
{
    ++m_tokenGeneration;
    {
        QMutexLocker lock(&m_tokenMutex);
        m_tokens = {};
    }
    trace(QStringLiteral("tokens forgotten"));
    if (m_settings.keychain)
        TokenKeychain::shared().remove(m_service);
    Q_EMIT tokensChanged();
}

bool OAuth2Client::isAccessTokenExpired() const
{
    QMutexLocker lock(&m_tokenMutex);
    return m_tokens.expiry.isValid() && Clock::now() >= m_tokens.expiry.addSecs(-ExpiryMarginSecs);
}

void OAuth2Client::startRefresh()
{
    if (m_refreshing)
        return;
    if (!refreshToken()) {
        finishRefresh(OAuth2Error::make(
            OAuth2Error::SignInExpired,
            tr("The sign-in to %1 has expired. Remove %1 under Integrations and sign in again.").arg(m_service)));
        return;
    }
    m_refreshing = true;
    trace(QStringLiteral("renewing the access token"));
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
    form.addQueryItem(QStringLiteral("refresh_token"), *refreshToken());
    const quint64 generation = m_tokenGeneration;
    postTokenRequest(form, [this, generation](Result<QVariantMap> answer) {
        m_refreshReply = nullptr;
        if (answer.isFailure()) {
            finishRefresh(answer.error());
            return;
        }
        // Tokens forgotten or replaced by a new sign-in meanwhile: the renewed ones belong to the old sign-in.
        if (generation == m_tokenGeneration)
            applyTokens(answer.value(), true);
        finishRefresh(std::nullopt);
    });
    m_refreshReply = m_lastTokenReply;
}

void OAuth2Client::finishRefresh(const std::optional<Error>& failure)
{
    m_refreshing = false;
    for (const std::shared_ptr<Job>& job : std::exchange(m_waitingForRefresh, {})) {
        if (failure || m_destroying)
            deliver(job, OAuth2Response::failure(
                             m_service, job->url,
                             failure ? *failure
                                     : OAuth2Error::make(OAuth2Error::Cancelled,
                                                         tr("The request to %1 was cancelled.").arg(m_service))));
        else
            send(job);
    }
}

// ---- requests ----

QNetworkRequest OAuth2Client::request(const QUrl& url, QNetworkRequest::CacheLoadControl cachePolicy) const
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, cachePolicy);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(m_transferTimeoutMs);
    if (!m_apiOrigin.isValid() || sameOrigin(url, m_apiOrigin)) {
        request.setAttribute(SignedAttribute, true);
        if (const std::optional<QString> token = accessToken())
            request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    }
    return request;
}

void OAuth2Client::perform(QNetworkRequest request, ResponseCallback callback)
{
    auto job = std::make_shared<Job>();
    job->url = request.url();
    job->origin = m_apiOrigin.isValid() ? m_apiOrigin : originOf(job->url);
    job->sign = request.attribute(SignedAttribute).toBool() && sameOrigin(job->url, job->origin);
    job->request = std::move(request);
    job->callback = std::move(callback);
    if (QThread::currentThread() == thread())
        submit(std::move(job));
    else
        MainQueue::async(this, [this, job] { submit(job); });
}

void OAuth2Client::submit(std::shared_ptr<Job> job)
{
    send(job);
}

void OAuth2Client::send(const std::shared_ptr<Job>& job)
{
    if (job->sign) {
        if (m_authorization) {
            trace(QStringLiteral("waiting for the authorisation: ") + redacted(job->url));
            m_waitingForAuthorization.push_back(job);
            return;
        }
        if (m_refreshing) {
            m_waitingForRefresh.push_back(job);
            return;
        }
        if (!job->retried && isAccessTokenExpired() && refreshToken()) {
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
    if (signNow) {
        if (const std::optional<QString> token = accessToken()) {
            request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
            job->tokenUsed = *token;
        } else {
            request.setRawHeader("Authorization", QByteArray());
        }
    } else {
        request.setRawHeader("Authorization", QByteArray());
    }
    trace(QStringLiteral("GET %1 (%2)")
              .arg(redacted(job->url), signNow ? QStringLiteral("signed") : QStringLiteral("unsigned")));
    start(m_network->get(request),
          [this, job](QNetworkReply* reply, QByteArray body, bool overflow) { received(job, reply, body, overflow); });
}

QNetworkReply* OAuth2Client::start(QNetworkReply* reply, std::function<void(QNetworkReply*, QByteArray, bool)> done)
{
    struct Buffer
    {
        QByteArray bytes;
        bool overflow = false;
    };
    auto buffer = std::make_shared<Buffer>();
    m_inFlight.append(reply);
    const auto take = [reply, buffer] {
        // An aborted reply is closed: nothing more to read.
        if (buffer->overflow || !reply->isOpen())
            return;
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        buffer->bytes += reply->readAll();
        if (announced > MaxBodyBytes || buffer->bytes.size() > MaxBodyBytes) {
            buffer->overflow = true;
            buffer->bytes = QByteArray();
            reply->abort();
        }
    };
    connect(reply, &QNetworkReply::readyRead, this, take);
    // The transfer time-out only ends a request that makes no progress.
    QTimer::singleShot(m_requestDeadlineMs, reply, [reply] {
        reply->setProperty(PastDeadlineProperty, true);
        reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, buffer, take, done = std::move(done)] {
        take();
        m_inFlight.removeAll(reply);
        reply->deleteLater();
        done(reply, buffer->bytes, buffer->overflow);
    });
    return reply;
}

void OAuth2Client::received(const std::shared_ptr<Job>& job, QNetworkReply* reply, const QByteArray& body,
                            bool overflow)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_destroying) {
        deliver(job, OAuth2Response::failure(m_service, job->url,
                                             OAuth2Error::make(OAuth2Error::Cancelled,
                                                               tr("The request to %1 was cancelled.").arg(m_service))));
        return;
    }
    if (overflow) {
        deliver(job,
                OAuth2Response::failure(m_service, job->url,
                                        OAuth2Error::make(OAuth2Error::BodyTooLarge,
                                                          tr("%1 sent an answer larger than %2 MiB, which Ledgerly "
                                                             "does not read.")
                                                              .arg(m_service)
                                                              .arg(MaxBodyBytes / (1024 * 1024)))));
        return;
    }
    // A connection that failed after the status line leaves a partial body: no answer either.
    if (status == 0 || isConnectionFailure(reply->error())) {
        trace(QStringLiteral("no answer: ") + reply->errorString());
        QString description;
        if (reply->property(PastDeadlineProperty).toBool())
            description = tr("%1 took longer than %2 seconds to answer. Check your connection and try again.")
                              .arg(m_service)
                              .arg(m_requestDeadlineMs / 1000);
        else if (isTimeout(reply->error()))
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
        if (++job->redirects > MaxRedirects)
            return refuse(tr("%1 redirected the request too many times.").arg(m_service));
        if (target.scheme() != QLatin1String("https") && target.scheme() != QLatin1String("http"))
            return refuse(tr("%1 redirected the request to an address Ledgerly does not follow.").arg(m_service));
        if (job->url.scheme() == QLatin1String("https") && target.scheme() == QLatin1String("http"))
            return refuse(tr("%1 redirected the request to an unencrypted address, which Ledgerly does not follow.")
                              .arg(m_service));
        if (job->sign && !sameOrigin(target, job->origin)) {
            // The token belongs to the service's API: the rest of the way goes without it.
            job->sign = false;
            trace(QStringLiteral("redirect leaves the API, continuing without the token: ") + redacted(target));
        }
        job->url = target;
        send(job);
        return;
    }

    if (job->sign && !job->retried && (status == 401 || (status == 403 && m_treat403As401))) {
        job->retried = true;
        const std::optional<QString> current = accessToken();
        if (current && *current != job->tokenUsed) {
            trace(QStringLiteral("%1 with an older token, sending again with the current one").arg(status));
            send(job);
            return;
        }
        if (refreshToken()) {
            trace(QStringLiteral("%1, renewing the token before sending again").arg(status));
            m_waitingForRefresh.push_back(job);
            startRefresh();
            return;
        }
    }

    QList<QPair<QByteArray, QByteArray>> headers;
    for (const auto& pair : reply->rawHeaderPairs())
        headers.append({pair.first, pair.second});
    deliver(job, OAuth2Response::answer(m_service, job->url, status, body, std::move(headers)));
}

void OAuth2Client::deliver(const std::shared_ptr<Job>& job, OAuth2Response response)
{
    trace(response.error() ? QStringLiteral("request failed: ") + response.error()->message()
                           : QStringLiteral("answer %1 from %2").arg(response.statusCode()).arg(redacted(job->url)));
    ResponseCallback callback = std::exchange(job->callback, nullptr);
    if (!callback)
        return;
    QThreadPool::globalInstance()->start(ThreadHandOff::handedOver<ThreadHandOff::Queue::ThreadPool>(
        [callback = std::move(callback), response = std::move(response)] { callback(response); }));
}

} // namespace ledgerly
