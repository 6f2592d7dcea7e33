#include "FakeHttpServer.h"
#include "TestBrowser.h"
#include "TestEnvironment.h"
#include "core/Clock.h"
#include "core/MainQueue.h"
#include "platform/oauth2/Browser.h"
#include "platform/oauth2/OAuth2Client.h"
#include "platform/oauth2/OAuth2Error.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QThread>
#include <optional>

using namespace ledgerly;
using namespace ledgerly::test;

namespace {

constexpr auto ClientId = "ledgerly-test-client";
constexpr auto ClientSecret = "client-secret-7f3a9c";

// An authorization server and API in one: checks what RFC 6749 and RFC 7636 ask of a client, hands out
// distinctive codes and tokens, and remembers every secret it saw so tests can look for them in the logs.
class FakeService
{
public:
    enum class ClientAuth
    {
        Basic,
        Body
    };

    FakeService()
    {
        server.setHandler([this](const HttpRequest& request) { return handle(request); });
    }

    FakeHttpServer server;
    FakeHttpServer elsewhere; // another origin, for redirects away from the API
    ClientAuth clientAuth = ClientAuth::Basic;
    bool issueRefreshTokens = true;
    bool refuseEveryToken = false;
    int expiresIn = 3600;
    QByteArray tokenAnswerOverride; // sent as is by /token when set
    QString tokenContentType = QStringLiteral("application/json");

    int refreshes = 0;
    int exchanges = 0;
    QStringList secretsSeen; // codes, tokens, verifiers, states, the client secret
    QString validAccessToken;
    QString validRefreshToken;

    QVariantMap settings(const QString& redirectUri, bool secretInBody) const
    {
        return {{QStringLiteral("client_id"), QString::fromLatin1(ClientId)},
                {QStringLiteral("client_secret"), QString::fromLatin1(ClientSecret)},
                {QStringLiteral("authorize_uri"), server.url(QStringLiteral("/authorize")).toString()},
                {QStringLiteral("token_uri"), server.url(QStringLiteral("/token")).toString()},
                {QStringLiteral("scope"), QStringLiteral("user repo")},
                {QStringLiteral("redirect_uris"), QStringList{redirectUri}},
                {QStringLiteral("secret_in_body"), secretInBody},
                {QStringLiteral("verbose"), true},
                {QStringLiteral("keychain"), false}};
    }

    // Makes the current access token unknown, as when the service revoked or expired it.
    void revokeAccessToken() { validAccessToken = QStringLiteral("revoked"); }

private:
    struct Pending
    {
        QString challenge;
        QString redirectUri;
    };

    QString fresh(const char* kind)
    {
        const QString value =
            QStringLiteral("%1-%2")
                .arg(QLatin1String(kind))
                .arg(QString::fromLatin1(
                    QCryptographicHash::hash(QByteArray::number(++m_counter) + kind, QCryptographicHash::Sha1)
                        .toHex()));
        secretsSeen << value;
        return value;
    }

    HttpResponse handle(const HttpRequest& request)
    {
        if (request.path == QLatin1String("/authorize"))
            return authorize(request);
        if (request.path == QLatin1String("/token"))
            return token(request);
        if (request.path.startsWith(QLatin1String("/api/")))
            return api(request);
        return HttpResponse::text(404);
    }

    HttpResponse authorize(const HttpRequest& request)
    {
        const QUrlQuery& q = request.query;
        const QUrl redirect(q.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        const QString state = q.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
        secretsSeen << state << q.queryItemValue(QStringLiteral("code_challenge"));
        if (q.queryItemValue(QStringLiteral("response_type")) != QLatin1String("code") ||
            q.queryItemValue(QStringLiteral("client_id")) != QLatin1String(ClientId) ||
            q.queryItemValue(QStringLiteral("code_challenge_method")) != QLatin1String("S256") ||
            q.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded) != QLatin1String("user repo") ||
            state.isEmpty() || !redirect.isValid())
            return HttpResponse::text(400, "bad authorization request");
        const QString code = fresh("code");
        m_pending.insert(code, {q.queryItemValue(QStringLiteral("code_challenge")), redirect.toString()});
        QUrl back = redirect;
        QUrlQuery answer;
        answer.addQueryItem(QStringLiteral("code"), code);
        answer.addQueryItem(QStringLiteral("state"), QString::fromLatin1(QUrl::toPercentEncoding(state)));
        answer.addQueryItem(QStringLiteral("iss"), server.url().toString()); // unknown to the client: ignored
        back.setQuery(answer);
        return HttpResponse::redirect(back);
    }

    bool clientAuthenticated(const HttpRequest& request) const
    {
        const QUrlQuery form = request.form();
        if (clientAuth == ClientAuth::Basic) {
            const QByteArray expected = "Basic " + (QByteArray(ClientId) + ':' + QByteArray(ClientSecret)).toBase64();
            return request.header("authorization") == expected && !form.hasQueryItem(QStringLiteral("client_secret"));
        }
        return request.header("authorization").isEmpty() &&
               form.queryItemValue(QStringLiteral("client_id")) == QLatin1String(ClientId) &&
               form.queryItemValue(QStringLiteral("client_secret"), QUrl::FullyDecoded) == QLatin1String(ClientSecret);
    }

    HttpResponse tokenAnswer(int status, const QVariantMap& fields)
    {
        if (!tokenAnswerOverride.isEmpty())
            return {200, {{"Content-Type", tokenContentType.toUtf8()}}, tokenAnswerOverride};
        QJsonObject object = QJsonObject::fromVariantMap(fields);
        return HttpResponse::json(status, QJsonDocument(object).toJson());
    }

    HttpResponse token(const HttpRequest& request)
    {
        if (request.method != "POST" || request.header("accept") != "application/json" ||
            !request.header("content-type").startsWith("application/x-www-form-urlencoded"))
            return HttpResponse::text(400, "bad token request");
        if (!clientAuthenticated(request))
            return tokenAnswer(401, {{QStringLiteral("error"), QStringLiteral("invalid_client")}});
        const QUrlQuery form = request.form();
        const QString grant = form.queryItemValue(QStringLiteral("grant_type"));
        if (grant == QLatin1String("authorization_code")) {
            const QString code = form.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
            const QString verifier = form.queryItemValue(QStringLiteral("code_verifier"), QUrl::FullyDecoded);
            secretsSeen << verifier;
            const auto pending = m_pending.take(code);
            const QString challenge =
                QString::fromLatin1(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                                        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
            if (pending.challenge.isEmpty() || pending.challenge != challenge || verifier.size() < 43 ||
                form.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded) != pending.redirectUri)
                return tokenAnswer(400, {{QStringLiteral("error"), QStringLiteral("invalid_grant")}});
            ++exchanges;
        } else if (grant == QLatin1String("refresh_token")) {
            if (form.queryItemValue(QStringLiteral("refresh_token"), QUrl::FullyDecoded) != validRefreshToken ||
                validRefreshToken.isEmpty())
                return tokenAnswer(400, {{QStringLiteral("error"), QStringLiteral("invalid_grant")}});
            ++refreshes;
        } else {
            return tokenAnswer(400, {{QStringLiteral("error"), QStringLiteral("unsupported_grant_type")}});
        }
        validAccessToken = fresh("access");
        QVariantMap fields{{QStringLiteral("access_token"), validAccessToken},
                           {QStringLiteral("token_type"), QStringLiteral("Bearer")},
                           {QStringLiteral("expires_in"), expiresIn},
                           {QStringLiteral("scope"), QStringLiteral("user repo")}};
        if (issueRefreshTokens) {
            validRefreshToken = fresh("refresh");
            fields.insert(QStringLiteral("refresh_token"), validRefreshToken);
        }
        return tokenAnswer(200, fields);
    }

    HttpResponse api(const HttpRequest& request)
    {
        if (request.path == QLatin1String("/api/redirect-away"))
            return HttpResponse::redirect(elsewhere.url(QStringLiteral("/landing")));
        if (request.path == QLatin1String("/api/redirect-home"))
            return HttpResponse::redirect(QUrl(QStringLiteral("/api/me")), 307);
        if (request.path.startsWith(QLatin1String("/api/status/")))
            return HttpResponse::text(request.path.section(QLatin1Char('/'), 3).toInt(), "failure");
        if (request.path == QLatin1String("/api/huge"))
            return HttpResponse::text(200, QByteArray(OAuth2Client::MaxBodyBytes + 1024, 'x'));
        if (refuseEveryToken || request.header("authorization") != "Bearer " + validAccessToken.toUtf8())
            return {401, {{"WWW-Authenticate", "Bearer error=\"invalid_token\""}}, "{}"};
        return HttpResponse::json(200, R"({"login":"octo"})");
    }

    QHash<QString, Pending> m_pending;
    int m_counter = 0;
};

struct Outcome
{
    std::optional<OAuth2Response> response;
    bool onWorkerThread = false;
};

// Sends a signed GET for url and waits for the callback, which must come on a worker thread.
OAuth2Response get(OAuth2Client& client, const QUrl& url)
{
    auto outcome = std::make_shared<Outcome>();
    QThread* gui = QThread::currentThread();
    client.perform(client.request(url), [outcome, gui](OAuth2Response response) {
        const bool worker = QThread::currentThread() != gui;
        MainQueue::async([outcome, response, worker] {
            outcome->response = response;
            outcome->onWorkerThread = worker;
        });
    });
    if (!QTest::qWaitFor([&] { return outcome->response.has_value(); }, 20'000))
        return OAuth2Response::failure(QStringLiteral("test"), url, Error(QStringLiteral("no callback")));
    if (!outcome->onWorkerThread)
        return OAuth2Response::failure(QStringLiteral("test"), url, Error(QStringLiteral("callback on GUI thread")));
    return *outcome->response;
}

// The result of an authorisation's completion, once it came.
struct AuthorizationResult
{
    std::optional<Result<QVariantMap>> result;
    bool ok() const { return result && result->isSuccess(); }
    QByteArray describe() const
    {
        if (!result)
            return "no completion";
        return result->isSuccess() ? QByteArray("success") : result->error().message().toUtf8();
    }
};

} // namespace

class TestOAuth2Client final : public QObject
{
    Q_OBJECT

private:
    FakeService* m_service = nullptr;
    TestBrowser* m_browser = nullptr;
    QUrl m_lastOpened;
    std::unique_ptr<OAuth2Client> m_client;

    // A client for the fake service; the browser follows every address the client opens.
    OAuth2Client& makeClient(const QString& redirectUri = QStringLiteral("http://127.0.0.1/callback"),
                             bool secretInBody = false, bool follow = true)
    {
        m_service->clientAuth = secretInBody ? FakeService::ClientAuth::Body : FakeService::ClientAuth::Basic;
        m_client =
            std::make_unique<OAuth2Client>(QStringLiteral("Fake"), m_service->settings(redirectUri, secretInBody));
        m_client->setApiOrigin(m_service->server.url());
        OAuth2Client* client = m_client.get();
        m_browser->onOtherScheme = [client](const QUrl& url) { (void)client->handleRedirectUrl(url); };
        Browser::setOpener([this, follow](const QUrl& url) {
            m_lastOpened = url;
            if (follow)
                m_browser->open(url);
            return true;
        });
        return *m_client;
    }

    AuthorizationResult authorize(OAuth2Client& client)
    {
        auto outcome = std::make_shared<AuthorizationResult>();
        client.authorize([outcome](Result<QVariantMap> result) { outcome->result = std::move(result); });
        (void)QTest::qWaitFor([&] { return outcome->result.has_value(); }, 20'000);
        return *outcome;
    }

private Q_SLOTS:
    void init()
    {
        m_service = new FakeService;
        m_browser = new TestBrowser;
        m_lastOpened = QUrl();
    }

    void cleanup()
    {
        m_client.reset();
        Browser::setOpener({});
        delete m_browser;
        delete m_service;
        Clock::install(nullptr);
    }

    void fullAuthorization_data()
    {
        QTest::addColumn<QString>("redirectUri");
        QTest::addColumn<bool>("secretInBody");
        QTest::newRow("loopback, HTTP Basic") << "http://127.0.0.1/callback" << false;
        QTest::newRow("loopback without path, secret in body") << "http://127.0.0.1" << true;
        QTest::newRow("own scheme, HTTP Basic") << "ledgerly://oauth2/Fake" << false;
        QTest::newRow("own scheme, secret in body") << "ledgerly://oauth2/Fake" << true;
    }

    // The browser follows the authorize address, the code comes back by redirect, is exchanged with the PKCE
    // verifier and the client's credentials as configured, and the token signs the next request.
    void fullAuthorization()
    {
        QFETCH(QString, redirectUri);
        QFETCH(bool, secretInBody);
        OAuth2Client& client = makeClient(redirectUri, secretInBody);
        QSignalSpy authorizing(&client, &OAuth2Client::isAuthorizingChanged);

        const AuthorizationResult outcome = authorize(client);
        QVERIFY2(outcome.ok(), outcome.describe().constData());
        QCOMPARE(m_service->exchanges, 1);
        QCOMPARE(authorizing.size(), 2);
        QCOMPARE(authorizing.at(0).at(0).toBool(), true);
        QCOMPARE(authorizing.at(1).at(0).toBool(), false);
        QVERIFY(!client.isAuthorizing());
        QCOMPARE(client.accessToken(), m_service->validAccessToken);
        QCOMPARE(client.refreshToken(), m_service->validRefreshToken);
        // The completion hands back the answer's parameters, but not the tokens themselves.
        QVERIFY(!outcome.result->value().contains(QStringLiteral("access_token")));
        QCOMPARE(outcome.result->value().value(QStringLiteral("scope")).toString(), QStringLiteral("user repo"));

        if (redirectUri.startsWith(QLatin1String("http"))) {
            QTRY_VERIFY(m_browser->done);
            QCOMPARE(m_browser->lastStatus, 200);
            QVERIFY(m_browser->lastBody.contains("return to Ledgerly"));
            const QUrl landed = m_browser->visited.last();
            QCOMPARE(landed.host(), QStringLiteral("127.0.0.1"));
            // The loopback listener is gone after its one redirect.
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, quint16(landed.port()));
            QVERIFY(!probe.waitForConnected(2000) || !probe.waitForReadyRead(500));
        }

        const OAuth2Response response = get(client, m_service->server.url(QStringLiteral("/api/me")));
        QCOMPARE(response.statusCode(), 200);
        QVERIFY(response.body().isSuccess());
        QCOMPARE(response.body().value(), QByteArray(R"({"login":"octo"})"));
        QCOMPARE(m_service->server.requests().last().header("authorization"),
                 "Bearer " + m_service->validAccessToken.toUtf8());
    }

    void eachAuthorizationHasFreshStateAndChallenge()
    {
        OAuth2Client& client = makeClient(QStringLiteral("ledgerly://oauth2/Fake"), false, false);
        QStringList states;
        QStringList challenges;
        for (int i = 0; i < 3; ++i) {
            client.authorize([](Result<QVariantMap>) {});
            const QUrlQuery query(m_lastOpened);
            states << query.queryItemValue(QStringLiteral("state"));
            challenges << query.queryItemValue(QStringLiteral("code_challenge"));
            QCOMPARE(query.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
            QCOMPARE(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded),
                     QStringLiteral("ledgerly://oauth2/Fake"));
        }
        client.abortAuthorization();
        for (const QString& state : states) {
            // At least 128 random bits, URL-safe.
            QVERIFY(QByteArray::fromBase64(state.toLatin1(), QByteArray::Base64UrlEncoding).size() >= 16);
            QCOMPARE(states.count(state), 1);
        }
        QCOMPARE(QSet<QString>(challenges.begin(), challenges.end()).size(), 3);
    }

    void redirectsThatAreRefused_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("code");
        QTest::newRow("forged state") << "code=abc&state=forged" << int(OAuth2Error::StateMismatch);
        QTest::newRow("no state") << "code=abc" << int(OAuth2Error::StateMismatch);
        QTest::newRow("state twice") << "code=abc&state=STATE&state=forged" << int(OAuth2Error::StateMismatch);
        QTest::newRow("error") << "error=access_denied&state=STATE" << int(OAuth2Error::AuthorizationRefused);
        QTest::newRow("error with description")
            << "error=server_error&error_description=Try%20later&state=STATE" << int(OAuth2Error::AuthorizationRefused);
        QTest::newRow("no code") << "state=STATE&iss=x" << int(OAuth2Error::MissingCode);
    }

    // A redirect with a wrong state, an error or no code ends the authorisation with a clear error, and no
    // code is ever exchanged.
    void redirectsThatAreRefused()
    {
        QFETCH(QString, query);
        QFETCH(int, code);
        OAuth2Client& client = makeClient(QStringLiteral("ledgerly://oauth2/Fake"), false, false);
        auto outcome = std::make_shared<AuthorizationResult>();
        client.authorize([outcome](Result<QVariantMap> result) { outcome->result = std::move(result); });
        QVERIFY(client.isAuthorizing());
        const QString state = QUrlQuery(m_lastOpened).queryItemValue(QStringLiteral("state"));

        const Result<void> handled = client.handleRedirectUrl(
            QUrl(QStringLiteral("ledgerly://oauth2/Fake?") + QString(query).replace(QLatin1String("STATE"), state)));
        QVERIFY(handled.isFailure());
        QCOMPARE(handled.error().code(), code);
        QVERIFY(handled.error().message().contains(QLatin1String("Fake")));
        QVERIFY(!handled.error().message().contains(state));
        QVERIFY(outcome->result && outcome->result->isFailure());
        QCOMPARE(outcome->result->error().code(), code);
        QVERIFY(!client.isAuthorizing());
        QCOMPARE(m_service->server.count(QStringLiteral("/token")), 0);
        QVERIFY(!client.hasTokens());
    }

    void redirectWithoutAuthorizationIsRefused()
    {
        OAuth2Client& client = makeClient(QStringLiteral("ledgerly://oauth2/Fake"));
        const Result<void> handled =
            client.handleRedirectUrl(QUrl(QStringLiteral("ledgerly://oauth2/Fake?code=a&state=b")));
        QVERIFY(handled.isFailure());
        QCOMPARE(handled.error().code(), int(OAuth2Error::NoAuthorization));
        QCOMPARE(m_service->server.count(QStringLiteral("/token")), 0);
    }

    void redirectForAnotherAddressLeavesAuthorizationRunning()
    {
        OAuth2Client& client = makeClient(QStringLiteral("ledgerly://oauth2/Fake"), false, false);
        client.authorize([](Result<QVariantMap>) {});
        const QString state = QUrlQuery(m_lastOpened).queryItemValue(QStringLiteral("state"));
        const Result<void> handled =
            client.handleRedirectUrl(QUrl(QStringLiteral("ledgerly://oauth2/Other?code=a&state=") + state));
        QCOMPARE(handled.error().code(), int(OAuth2Error::NotARedirect));
        QVERIFY(client.isAuthorizing());
    }

    void abortEndsAuthorizationAndClosesListener()
    {
        OAuth2Client& client = makeClient(QStringLiteral("http://127.0.0.1/callback"), false, false);
        auto outcome = std::make_shared<AuthorizationResult>();
        client.authorize([outcome](Result<QVariantMap> result) { outcome->result = std::move(result); });
        const QUrl redirect(QUrlQuery(m_lastOpened).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        QVERIFY(redirect.port() > 0);
        client.abortAuthorization();
        QVERIFY(outcome->result && outcome->result->isFailure());
        QCOMPARE(outcome->result->error().code(), int(OAuth2Error::Cancelled));
        QVERIFY(!client.isAuthorizing());
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, quint16(redirect.port()));
        QVERIFY(!probe.waitForConnected(1000));
    }

    void unconfiguredClientDoesNotAuthorize()
    {
        OAuth2Client client(QStringLiteral("Upcoming"), {});
        QVERIFY(!client.isConfigured());
        QVERIFY(!client.hasTokens());
        AuthorizationResult outcome = authorize(client);
        QVERIFY(outcome.result && outcome.result->isFailure());
        QCOMPARE(outcome.result->error().code(), int(OAuth2Error::NotConfigured));
        QVERIFY(!client.isAuthorizing());
    }

    void missingBrowserFailsAuthorization()
    {
        OAuth2Client& client = makeClient();
        Browser::setOpener([](const QUrl&) { return false; });
        const AuthorizationResult outcome = authorize(client);
        QVERIFY(outcome.result && outcome.result->isFailure());
        QCOMPARE(outcome.result->error().code(), int(OAuth2Error::BrowserUnavailable));
        QVERIFY(!client.isAuthorizing());
    }

    void tokenAnswers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QString>("descriptionPart");
        QTest::newRow("form-encoded without refresh token")
            << QByteArray("access_token=gho_formtoken&scope=user%2Crepo&token_type=bearer")
            << "application/x-www-form-urlencoded" << true << "";
        QTest::newRow("JSON without expiry")
            << QByteArray(R"({"access_token":"json-token","token_type":"bearer"})") << "application/json" << true << "";
        QTest::newRow("error with status 200")
            << QByteArray("error=bad_verification_code&error_description=The+code+is+incorrect")
            << "application/x-www-form-urlencoded" << false << "no longer accepts this sign-in";
        QTest::newRow("no access token") << QByteArray(R"({"token_type":"bearer"})") << "application/json" << false
                                         << "did not send an access token";
        QTest::newRow("not a bearer token")
            << QByteArray(R"({"access_token":"x","token_type":"mac"})") << "application/json" << false << "cannot use";
        QTest::newRow("garbage") << QByteArray("<html>oops</html>") << "text/html" << false
                                 << "did not send an access token";
    }

    void tokenAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, contentType);
        QFETCH(bool, succeeds);
        QFETCH(QString, descriptionPart);
        m_service->tokenAnswerOverride = answer;
        m_service->tokenContentType = contentType;
        OAuth2Client& client = makeClient();
        const AuthorizationResult outcome = authorize(client);
        QVERIFY(outcome.result);
        QCOMPARE(outcome.result->isSuccess(), succeeds);
        if (succeeds) {
            QVERIFY(client.accessToken());
            QVERIFY(!client.refreshToken());
        } else {
            QVERIFY2(outcome.result->error().message().contains(descriptionPart),
                     qPrintable(outcome.result->error().message()));
            QVERIFY(!client.hasTokens());
        }
    }

    void wrongClientSecretFailsReadably()
    {
        QVariantMap settings = m_service->settings(QStringLiteral("http://127.0.0.1/callback"), true);
        m_service->clientAuth = FakeService::ClientAuth::Body;
        settings.insert(QStringLiteral("client_secret"), QStringLiteral("wrong-secret-123"));
        OAuth2Client client(QStringLiteral("Fake"), settings);
        Browser::setOpener([this](const QUrl& url) {
            m_browser->open(url);
            return true;
        });
        const AuthorizationResult outcome = authorize(client);
        QVERIFY(outcome.result && outcome.result->isFailure());
        const QString description = outcome.result->error().message();
        QVERIFY2(description.contains(QLatin1String("did not accept Ledgerly's client credentials")),
                 qPrintable(description));
        QVERIFY(description.contains(QStringLiteral("“Fake Client Secret”")));
        QVERIFY(!description.contains(QLatin1String("wrong-secret-123")));
        QVERIFY(!client.hasTokens());
    }

    // A 401 renews the token once with the refresh token and sends the request again.
    void unauthorizedRefreshesOnceAndResends()
    {
        OAuth2Client& client = makeClient();
        QVERIFY(authorize(client).ok());
        const QString oldToken = *client.accessToken();
        m_service->revokeAccessToken();

        const OAuth2Response response = get(client, m_service->server.url(QStringLiteral("/api/me")));
        QCOMPARE(response.statusCode(), 200);
        QCOMPARE(m_service->refreshes, 1);
        QCOMPARE(m_service->server.count(QStringLiteral("/api/me")), 2);
        QVERIFY(*client.accessToken() != oldToken);
        QCOMPARE(client.refreshToken(), m_service->validRefreshToken);
    }

    // A service that refuses even the renewed token: one refresh, one more try, then the 401 reaches the caller.
    void unauthorizedAfterRefreshIsDelivered()
    {
        OAuth2Client& client = makeClient();
        QVERIFY(authorize(client).ok());
        m_service->refuseEveryToken = true;
        const OAuth2Response response = get(client, m_service->server.url(QStringLiteral("/api/me")));
        QCOMPARE(response.statusCode(), 401);
        QCOMPARE(m_service->refreshes, 1);
        QCOMPARE(m_service->server.count(QStringLiteral("/api/me")), 2);
        QCOMPARE(response.body().error().message(),
                 QStringLiteral("Fake answered 401 Unauthorized. Remove Fake under Integrations and sign in again."));
    }

    void concurrentUnauthorizedAnswersShareOneRefresh()
    {
        OAuth2Client& client = makeClient();
        QVERIFY(authorize(client).ok());
        m_service->revokeAccessToken();
        m_service->server.setDelayMs(20);

        constexpr int Count = 5;
        auto answers = std::make_shared<QList<int>>();
        for (int i = 0; i < Count; ++i) {
            client.perform(client.request(m_service->server.url(QStringLiteral("/api/me"))),
                           [answers](OAuth2Response response) {
                               MainQueue::async([answers, status = response.statusCode()] { answers->append(status); });
                           });
        }
        QTRY_COMPARE_WITH_TIMEOUT(answers->size(), Count, 20'000);
        QCOMPARE(*answers, QList<int>(Count, 200));
        QCOMPARE(m_service->refreshes, 1);
    }

    void knownExpiredTokenIsRefreshedBeforeSending()
    {
        auto clock = std::make_unique<ManualClock>(QDateTime(QDate(2026, 3, 5), QTime(12, 0), Qt::UTC));
        ManualClock* manual = clock.get();
        Clock::install(std::move(clock));
        OAuth2Client& client = makeClient();
        QVERIFY(authorize(client).ok());
        manual->advanceSecs(m_service->expiresIn + 1);

        const OAuth2Response response = get(client, m_service->server.url(QStringLiteral("/api/me")));
        QCOMPARE(response.statusCode(), 200);
        QCOMPARE(m_service->refreshes, 1);
        QCOMPARE(m_service->server.count(QStringLiteral("/api/me")), 1);
    }

    void failedRefreshReachesEveryWaitingRequest()
    {
        OAuth2Client& client = makeClient();
        QVERIFY(authorize(client).ok());
        m_service->revokeAccessToken();
        m_service->validRefreshToken = QStringLiteral("revoked too");
        const OAuth2Response response = get(client, m_service->server.url(QStringLiteral("/api/me")));
        QVERIFY(response.body().isFailure());
        const QString description = response.body().error().message();
        QVERIFY2(description.contains(QLatin1String("Fake no longer accepts this sign-in")), qPrintable(description));
    }

    void requestsWaitForRunningAuthorization()
    {
        OAuth2Client& client = makeClient(QStringLiteral("http://127.0.0.1/callback"), false, false);
        auto outcome = std::make_shared<AuthorizationResult>();
        client.authorize([outcome](Result<QVariantMap> result) { outcome->result = std::move(result); });
        auto status = std::make_shared<int>(0);
        // The client logs that it holds the request back for the sign-in, at once, instead of sending it.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Fake: waiting for the authorisation: "
                                                                           "http://127\\.0\\.0\\.1:\\d+/api/me$")));
        client.perform(client.request(m_service->server.url(QStringLiteral("/api/me"))), [status](OAuth2Response r) {
            MainQueue::async([status, code = r.statusCode()] { *status = code; });
        });
        QCOMPARE(m_service->server.count(QStringLiteral("/api/me")), 0);

        m_browser->open(m_lastOpened);
        QTRY_VERIFY_WITH_TIMEOUT(outcome->result.has_value(), 20'000);
        QVERIFY(outcome->ok());
        QTRY_COMPARE_WITH_TIMEOUT(*status, 200, 20'000);
        QCOMPARE(m_service->server.count(QStringLiteral("/api/me")), 1);
    }

    void redirectKeepsTokenOnlyWithinApiOrigin()
    {
        OAuth2Client& client = makeClient();
        QVERIFY(authorize(client).ok());
        m_service->elsewhere.setHandler([](const HttpRequest&) { return HttpResponse::json(200, "{}"); });

        const OAuth2Response away = get(client, m_service->server.url(QStringLiteral("/api/redirect-away")));
        QCOMPARE(away.statusCode(), 200);
        QCOMPARE(m_service->elsewhere.count(QStringLiteral("/landing")), 1);
        QVERIFY(m_service->elsewhere.requests().last().header("authorization").isEmpty());
        QCOMPARE(away.url(), m_service->elsewhere.url(QStringLiteral("/landing")));

        const OAuth2Response home = get(client, m_service->server.url(QStringLiteral("/api/redirect-home")));
        QCOMPARE(home.statusCode(), 200);
        QCOMPARE(m_service->server.requests().last().header("authorization"),
                 "Bearer " + m_service->validAccessToken.toUtf8());
    }

    void requestOutsideApiOriginIsNotSigned()
    {
        OAuth2Client& client = makeClient();
        QVERIFY(authorize(client).ok());
        const QNetworkRequest request = client.request(m_service->elsewhere.url(QStringLiteral("/x")));
        QVERIFY(!request.hasRawHeader("Authorization"));
        const QNetworkRequest own = client.request(m_service->server.url(QStringLiteral("/x")));
        QCOMPARE(own.rawHeader("Authorization"), "Bearer " + m_service->validAccessToken.toUtf8());
        QCOMPARE(own.attribute(QNetworkRequest::CacheLoadControlAttribute).toInt(),
                 int(QNetworkRequest::AlwaysNetwork));
        QCOMPARE(own.transferTimeout(), OAuth2Client::TransferTimeoutMs);
    }

    void failedRequestsDescribeThemselves_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("description");
        QTest::newRow("502") << "/api/status/502"
                             << "Fake answered 502 Bad Gateway. Try again later.";
        QTest::newRow("404") << "/api/status/404"
                             << "Fake answered 404 Not Found.";
        QTest::newRow("403") << "/api/status/403"
                             << "Fake answered 403 Forbidden. Remove Fake under Integrations and sign in again.";
        QTest::newRow("unusual status") << "/api/status/418"
                                        << "Fake answered with status 418.";
        QTest::newRow("oversized") << "/api/huge"
                                   << "Fake sent an answer larger than 8 MiB, which Ledgerly does not read.";
    }

    void failedRequestsDescribeThemselves()
    {
        QFETCH(QString, path);
        QFETCH(QString, description);
        OAuth2Client& client = makeClient();
        QVERIFY(authorize(client).ok());
        const OAuth2Response response = get(client, m_service->server.url(path));
        QVERIFY(response.body().isFailure());
        QCOMPARE(response.body().error().message(), description);
    }

    void unreachableServiceIsATransportFailure()
    {
        OAuth2Client& client = makeClient();
        quint16 closedPort = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            closedPort = probe.serverPort();
        }
        const OAuth2Response response = get(client, QUrl(QStringLiteral("http://127.0.0.1:%1/api").arg(closedPort)));
        QCOMPARE(response.statusCode(), 0);
        QVERIFY(response.body().isFailure());
        QCOMPARE(response.body().error().code(), int(OAuth2Error::Transport));
        QVERIFY(response.body().error().message().startsWith(QLatin1String("Ledgerly could not reach Fake")));
    }

    void forgottenTokensAreNotSent()
    {
        OAuth2Client& client = makeClient();
        QVERIFY(authorize(client).ok());
        QSignalSpy changed(&client, &OAuth2Client::tokensChanged);
        client.forgetTokens();
        QCOMPARE(changed.size(), 1);
        QVERIFY(!client.hasTokens());
        const OAuth2Response response = get(client, m_service->server.url(QStringLiteral("/api/me")));
        QCOMPARE(response.statusCode(), 401);
        QVERIFY(m_service->server.requests().last().header("authorization").isEmpty());
        QCOMPARE(m_service->refreshes, 0);
    }

    // A verbose run logs its steps, and not one token, code, state, verifier or secret.
    void verboseLogNeverShowsSecrets()
    {
        static QStringList* captured = nullptr;
        QStringList lines;
        captured = &lines;
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& message) {
                if (captured)
                    captured->append(QString::fromLatin1(context.category) + QLatin1Char(' ') + message);
            });

        OAuth2Client& client = makeClient();
        const bool authorized = authorize(client).ok();
        m_service->revokeAccessToken();
        const OAuth2Response response = get(client, m_service->server.url(QStringLiteral("/api/me")));
        m_client.reset();
        qInstallMessageHandler(previous);
        captured = nullptr;

        QVERIFY(authorized);
        QCOMPARE(response.statusCode(), 200);
        QVERIFY(m_service->refreshes == 1);
        const QString log = lines.join(QLatin1Char('\n'));
        QVERIFY(log.contains(QLatin1String("ledgerly.oauth2 Fake: authorisation started")));
        QVERIFY(log.contains(QLatin1String("renewing the access token")));
        QStringList secrets = m_service->secretsSeen;
        secrets << QString::fromLatin1(ClientSecret) << QString::fromLatin1(QByteArray(ClientSecret).toBase64());
        QVERIFY(secrets.size() >= 8);
        for (const QString& secret : std::as_const(secrets)) {
            if (secret.isEmpty())
                continue;
            QVERIFY2(!log.contains(secret), qPrintable(QStringLiteral("a secret appears in the log")));
            QVERIFY(!log.contains(QString::fromLatin1(QUrl::toPercentEncoding(secret))));
        }
    }
};

LEDGERLY_TEST_MAIN(TestOAuth2Client)
#include "tst_oauth2client.moc"
