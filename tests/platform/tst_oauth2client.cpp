#include "FakeHttpServer.h"
#include "TestBrowser.h"
#include "TestEnvironment.h"
#include "TestServices.h"
#include "core/Clock.h"
#include "core/GuiThread.h"
#include "platform/oauth2/LoopbackRedirectServer.h"
#include "platform/oauth2/OAuth2Client.h"
#include "platform/oauth2/OAuth2Error.h"
#include "platform/oauth2/OAuth2Log.h"
#include "platform/oauth2/TokenAnswer.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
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

    OAuth2Config config(const QString& redirectUri, bool secretInBody) const
    {
        OAuth2Config config;
        config.clientId = QString::fromLatin1(ClientId);
        config.clientSecret = QString::fromLatin1(ClientSecret);
        config.authorizeUrl = server.url(QStringLiteral("/authorize"));
        config.tokenUrl = server.url(QStringLiteral("/token"));
        config.scopes = {QStringLiteral("user"), QStringLiteral("repo")};
        config.redirectUris = {redirectUri};
        config.secretInBody = secretInBody;
        config.apiOrigin = server.url();
        return config;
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
        GuiThread::async([outcome, response, worker] {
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
    std::unique_ptr<TestServices> m_services;
    std::unique_ptr<OAuth2Client> m_client;

    // A client for the fake service; the browser follows every address the client opens.
    OAuth2Client& makeClient(const QString& redirectUri = QStringLiteral("http://127.0.0.1/callback"),
                             bool secretInBody = false, bool follow = true)
    {
        m_service->clientAuth = secretInBody ? FakeService::ClientAuth::Body : FakeService::ClientAuth::Basic;
        m_client = std::make_unique<OAuth2Client>(QStringLiteral("Fake"), m_service->config(redirectUri, secretInBody),
                                                  m_services->services());
        OAuth2Client* client = m_client.get();
        m_browser->onOtherScheme = [client](const QUrl& url) { (void)client->handleRedirectUrl(url); };
        m_services->openBrowser = [this, follow](const QUrl& url, const auto&) {
            m_lastOpened = url;
            if (follow)
                m_browser->open(url);
            return true;
        };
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
        m_services = std::make_unique<TestServices>();
    }

    void cleanup()
    {
        m_client.reset();
        m_services.reset();
        delete m_browser;
        delete m_service;
    }

    void fullAuthorization_data()
    {
        QTest::addColumn<QString>("redirectUri");
        QTest::addColumn<bool>("secretInBody");
        QTest::newRow("loopback, HTTP Basic") << "http://127.0.0.1/callback" << false;
        QTest::newRow("loopback without path, secret in body") << "http://127.0.0.1" << true;
        // A service that matches the whole registered address: the listener takes the port it names.
        QTcpServer free;
        QVERIFY(free.listen(QHostAddress::LocalHost, 0));
        QTest::newRow("loopback on a registered port")
            << QStringLiteral("http://127.0.0.1:%1/oauth2/Fake").arg(free.serverPort()) << true;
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
            if (const int registered = QUrl(redirectUri).port(); registered > 0)
                QCOMPARE(landed.port(), registered);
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

    void redirectsThatEndTheSignIn_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("code");
        QTest::newRow("error") << "error=access_denied&state=STATE" << int(OAuth2Error::AuthorizationRefused);
        QTest::newRow("error with description")
            << "error=server_error&error_description=Try%20later&state=STATE" << int(OAuth2Error::AuthorizationRefused);
        QTest::newRow("no code") << "state=STATE&iss=x" << int(OAuth2Error::MissingCode);
    }

    // A redirect of this sign-in with an error or no code ends it with a clear error, and no code is exchanged.
    void redirectsThatEndTheSignIn()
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

    void redirectsOfAnotherSignInAreIgnored_data()
    {
        QTest::addColumn<QString>("query");
        QTest::newRow("forged state") << "code=abc&state=forged";
        QTest::newRow("no state") << "code=abc";
        QTest::newRow("empty state") << "code=abc&state=";
        QTest::newRow("state twice") << "code=abc&state=STATE&state=forged";
        QTest::newRow("error without state") << "error=access_denied";
    }

    // Any program can hand Ledgerly a ledgerly: address: one without this sign-in's state is refused, nothing
    // is exchanged, and the sign-in goes on until the real answer completes it.
    void redirectsOfAnotherSignInAreIgnored()
    {
        QFETCH(QString, query);
        OAuth2Client& client = makeClient(QStringLiteral("ledgerly://oauth2/Fake"), false, false);
        auto outcome = std::make_shared<AuthorizationResult>();
        client.authorize([outcome](Result<QVariantMap> result) { outcome->result = std::move(result); });
        const QString state = QUrlQuery(m_lastOpened).queryItemValue(QStringLiteral("state"));

        const Result<void> handled = client.handleRedirectUrl(
            QUrl(QStringLiteral("ledgerly://oauth2/Fake?") + QString(query).replace(QLatin1String("STATE"), state)));
        QVERIFY(handled.isFailure());
        QCOMPARE(handled.error().code(), int(OAuth2Error::StateMismatch));
        QVERIFY(!outcome->result);
        QVERIFY(client.isAuthorizing());
        QCOMPARE(m_service->server.count(QStringLiteral("/token")), 0);

        m_browser->open(m_lastOpened);
        QTRY_VERIFY_WITH_TIMEOUT(outcome->result.has_value(), 20'000);
        QVERIFY2(outcome->ok(), outcome->describe().constData());
        QCOMPARE(m_service->exchanges, 1);
        QCOMPARE(client.accessToken(), m_service->validAccessToken);
    }

    void loopbackRequestsOfAnotherSignInAreIgnored_data()
    {
        QTest::addColumn<QString>("query");
        QTest::newRow("no state") << "code=abc";
        QTest::newRow("forged state") << "code=abc&state=forged";
        QTest::newRow("error, no state") << "error=access_denied";
    }

    // Another process on this machine reaches the loopback listener first: it gets a 400 page, and the sign-in
    // goes on waiting for the browser.
    void loopbackRequestsOfAnotherSignInAreIgnored()
    {
        QFETCH(QString, query);
        OAuth2Client& client = makeClient(QStringLiteral("http://127.0.0.1/callback"), false, false);
        auto outcome = std::make_shared<AuthorizationResult>();
        client.authorize([outcome](Result<QVariantMap> result) { outcome->result = std::move(result); });
        QUrl redirect(QUrlQuery(m_lastOpened).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        redirect.setQuery(query);

        TestBrowser intruder;
        intruder.open(redirect);
        QTRY_VERIFY_WITH_TIMEOUT(intruder.done, 10'000);
        QCOMPARE(intruder.lastStatus, 400);
        QVERIFY(intruder.lastBody.startsWith("<!DOCTYPE html>"));
        QVERIFY(!intruder.lastBody.contains("abc"));
        QVERIFY(!outcome->result);
        QVERIFY(client.isAuthorizing());

        m_browser->open(m_lastOpened);
        QTRY_VERIFY_WITH_TIMEOUT(outcome->result.has_value(), 20'000);
        QVERIFY2(outcome->ok(), outcome->describe().constData());
        QCOMPARE(m_browser->lastStatus, 200);
    }

    // The user cancels at the service: the browser comes back with an error and its state, and shows a page
    // that says the sign-in did not happen and to return to Ledgerly, which ends the sign-in.
    void cancelledSignInShowsAPage()
    {
        OAuth2Client& client = makeClient(QStringLiteral("http://127.0.0.1/callback"), false, false);
        auto outcome = std::make_shared<AuthorizationResult>();
        client.authorize([outcome](Result<QVariantMap> result) { outcome->result = std::move(result); });
        const QUrlQuery opened(m_lastOpened);
        QUrl redirect(opened.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        redirect.setQuery(QStringLiteral("error=access_denied&state=") +
                          opened.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded));

        TestBrowser browser;
        browser.open(redirect);
        QTRY_VERIFY_WITH_TIMEOUT(browser.done, 10'000);
        QCOMPARE(browser.lastStatus, 200);
        QVERIFY(browser.lastBody.contains("<title>Sign-in cancelled</title>"));
        QVERIFY(browser.lastBody.contains("return to Ledgerly"));
        QTRY_VERIFY_WITH_TIMEOUT(outcome->result.has_value(), 10'000);
        QVERIFY(!outcome->ok());
        QVERIFY(!client.isAuthorizing());
    }

    // Connections that never send a request neither pile up nor lock the browser out.
    void idleLoopbackConnectionsDoNotBlockTheSignIn()
    {
        OAuth2Client& client = makeClient(QStringLiteral("http://127.0.0.1/callback"), false, false);
        auto outcome = std::make_shared<AuthorizationResult>();
        client.authorize([outcome](Result<QVariantMap> result) { outcome->result = std::move(result); });
        const QUrl redirect(QUrlQuery(m_lastOpened).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));

        constexpr int Idle = 50;
        std::vector<std::unique_ptr<QTcpSocket>> idle;
        for (int i = 0; i < Idle; ++i) {
            idle.push_back(std::make_unique<QTcpSocket>());
            idle.back()->connectToHost(QHostAddress::LocalHost, quint16(redirect.port()));
        }
        const auto open = [&idle] {
            return std::count_if(idle.cbegin(), idle.cend(), [](const std::unique_ptr<QTcpSocket>& socket) {
                return socket->state() == QAbstractSocket::ConnectedState;
            });
        };
        // The listener keeps at most a few: the others are closed.
        QTRY_VERIFY_WITH_TIMEOUT(open() <= LoopbackRedirectServer::MaxConnections, 10'000);
        QVERIFY(!outcome->result);

        m_browser->open(m_lastOpened);
        QTRY_VERIFY_WITH_TIMEOUT(outcome->result.has_value(), 20'000);
        QVERIFY2(outcome->ok(), outcome->describe().constData());
        QCOMPARE(m_service->exchanges, 1);
    }

    // A connection that sends no request, or only part of one, is dropped after the read time-out; the browser's
    // request still ends the listening.
    void loopbackListenerDropsSlowConnections()
    {
        LoopbackRedirectServer listener(QStringLiteral("Fake"));
        listener.setReadTimeout(200);
        QVERIFY(listener.listen(QStringLiteral("/cb"), QStringLiteral("the-state")));
        QSignalSpy received(&listener, &LoopbackRedirectServer::redirectReceived);
        QTcpSocket idle;
        QTcpSocket partial;
        for (QTcpSocket* socket : {&idle, &partial}) {
            socket->connectToHost(QHostAddress::LocalHost, listener.port());
            QVERIFY(socket->waitForConnected(5'000));
        }
        partial.write("GET /cb?code=c&state=the-state HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(idle.state(), QAbstractSocket::UnconnectedState, 10'000);
        QTRY_COMPARE_WITH_TIMEOUT(partial.state(), QAbstractSocket::UnconnectedState, 10'000);
        QCOMPARE(received.size(), 0);

        TestBrowser browser;
        browser.open(QUrl(QStringLiteral("http://127.0.0.1:%1/cb?code=c&state=the-state").arg(listener.port())));
        QVERIFY(received.wait(10'000));
        QCOMPARE(QUrlQuery(received.first().at(0).toUrl()).queryItemValue(QStringLiteral("code")), QStringLiteral("c"));
        QTRY_VERIFY_WITH_TIMEOUT(browser.done, 10'000);
        QCOMPARE(browser.lastStatus, 200);
        QVERIFY(!listener.isListening());
    }

    // A browser that never comes back: the sign-in ends after its time-out, and its listener with it.
    void signInTimesOut()
    {
        OAuth2Client& client = makeClient(QStringLiteral("http://127.0.0.1/callback"), false, false);
        client.setSignInTimeout(300);
        auto outcome = std::make_shared<AuthorizationResult>();
        client.authorize([outcome](Result<QVariantMap> result) { outcome->result = std::move(result); });
        const QUrl redirect(QUrlQuery(m_lastOpened).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        QTRY_VERIFY_WITH_TIMEOUT(outcome->result.has_value(), 10'000);
        QVERIFY(outcome->result->isFailure());
        QCOMPARE(outcome->result->error().code(), int(OAuth2Error::SignInTimedOut));
        QCOMPARE(outcome->result->error().message(),
                 QStringLiteral("The sign-in to Fake took too long. Start it again from Integrations."));
        QVERIFY(!client.isAuthorizing());
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, quint16(redirect.port()));
        QVERIFY(!probe.waitForConnected(1000));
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
        OAuth2Client client(QStringLiteral("Upcoming"), {}, m_services->services());
        QVERIFY(!client.isConfigured());
        QVERIFY(!client.hasTokens());
        AuthorizationResult outcome = authorize(client);
        QVERIFY(outcome.result && outcome.result->isFailure());
        QCOMPARE(outcome.result->error().code(), int(OAuth2Error::NotConfigured));
        QVERIFY(!client.isAuthorizing());
    }

    void withoutABrowser_data()
    {
        QTest::addColumn<QString>("redirectUri");
        QTest::addColumn<bool>("failsLater"); // the opener starts, then finds no browser
        QTest::newRow("loopback") << "http://127.0.0.1/callback" << false;
        QTest::newRow("own scheme") << "ledgerly://oauth2/Fake" << false;
        QTest::newRow("loopback, opener fails later") << "http://127.0.0.1/callback" << true;
    }

    // No browser could be opened: the sign-in waits on with its address on offer, and that address opened by
    // hand completes it.
    void withoutABrowser()
    {
        QFETCH(QString, redirectUri);
        QFETCH(bool, failsLater);
        OAuth2Client& client = makeClient(redirectUri, false, false);
        std::function<void()> failOpener;
        m_services->openBrowser = [&failOpener, failsLater](const QUrl&, const std::function<void()>& failed) {
            failOpener = failed;
            return failsLater;
        };
        QSignalSpy unavailable(&client, &OAuth2Client::browserUnavailable);
        auto outcome = std::make_shared<AuthorizationResult>();
        client.authorize([outcome](Result<QVariantMap> result) { outcome->result = std::move(result); });
        QVERIFY(client.isAuthorizing());
        if (failsLater) {
            QVERIFY(client.browserOpened());
            QCOMPARE(unavailable.count(), 0);
            failOpener();
        }
        QVERIFY(!client.browserOpened());
        QCOMPARE(unavailable.count(), 1);
        const QUrl address = client.signInAddress();
        const QUrlQuery query(address);
        QCOMPARE(address.path(), QStringLiteral("/authorize"));
        QVERIFY(!query.queryItemValue(QStringLiteral("state")).isEmpty());
        QVERIFY(!query.queryItemValue(QStringLiteral("code_challenge")).isEmpty());
        QVERIFY(!outcome->result);

        m_browser->open(address);
        QTRY_VERIFY_WITH_TIMEOUT(outcome->result.has_value(), 20'000);
        QVERIFY2(outcome->ok(), outcome->describe().constData());
        QVERIFY(client.signInAddress().isEmpty());
        QVERIFY(client.browserOpened());
        QCOMPARE(client.accessToken(), m_service->validAccessToken);
    }

    // Cancelled while it waits for the address to be opened by hand: the listener is gone, the redirect that
    // comes later with that sign-in's state changes nothing, and nothing is exchanged.
    void cancelledWithoutABrowser()
    {
        OAuth2Client& client = makeClient(QStringLiteral("http://127.0.0.1/callback"), false, false);
        std::function<void()> failOpener;
        m_services->openBrowser = [&failOpener](const QUrl&, const std::function<void()>& failed) {
            failOpener = failed;
            return false;
        };
        auto outcome = std::make_shared<AuthorizationResult>();
        client.authorize([outcome](Result<QVariantMap> result) { outcome->result = std::move(result); });
        const QUrl address = client.signInAddress();
        QUrl redirect(QUrlQuery(address).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        redirect.setQuery(QStringLiteral("code=late&state=") +
                          QUrlQuery(address).queryItemValue(QStringLiteral("state")));

        client.abortAuthorization();
        QVERIFY(outcome->result && outcome->result->isFailure());
        QCOMPARE(outcome->result->error().code(), int(OAuth2Error::Cancelled));
        QVERIFY(!client.isAuthorizing());
        QVERIFY(client.signInAddress().isEmpty());
        // The opener of the ended sign-in failing now concerns nobody.
        QSignalSpy unavailable(&client, &OAuth2Client::browserUnavailable);
        failOpener();
        QCOMPARE(unavailable.count(), 0);
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, quint16(redirect.port()));
        QVERIFY(!probe.waitForConnected(1000));
        const Result<void> late = client.handleRedirectUrl(redirect);
        QVERIFY(late.isFailure());
        QCOMPARE(late.error().code(), int(OAuth2Error::NoAuthorization));
        QCOMPARE(m_service->exchanges, 0);
        QVERIFY(!client.hasTokens());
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
        QTest::newRow("numeric access token") << QByteArray(R"({"access_token":4711,"token_type":"Bearer"})")
                                              << "application/json" << false << "“access_token” is not text";
        QTest::newRow("no token type") << QByteArray(R"({"access_token":"x"})") << "application/json" << false
                                       << "did not say which type of token";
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
        OAuth2Config config = m_service->config(QStringLiteral("http://127.0.0.1/callback"), true);
        m_service->clientAuth = FakeService::ClientAuth::Body;
        config.clientSecret = QStringLiteral("wrong-secret-123");
        OAuth2Client client(QStringLiteral("Fake"), config, m_services->services());
        m_services->openBrowser = [this](const QUrl& url, const auto&) {
            m_browser->open(url);
            return true;
        };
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
                               GuiThread::async([answers, status = response.statusCode()] { answers->append(status); });
                           });
        }
        QTRY_COMPARE_WITH_TIMEOUT(answers->size(), Count, 20'000);
        QCOMPARE(*answers, QList<int>(Count, 200));
        QCOMPARE(m_service->refreshes, 1);
    }

    void knownExpiredTokenIsRefreshedBeforeSending()
    {
        OAuth2Client& client = makeClient();
        QVERIFY(authorize(client).ok());
        m_services->clock.advanceSecs(m_service->expiresIn + 1);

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
        QLoggingCategory::setFilterRules(QStringLiteral("ledgerly.oauth2.debug=true"));
        const auto quietAgain = qScopeGuard([] { QLoggingCategory::setFilterRules({}); });
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Fake: waiting for the authorisation: "
                                                                           "http://127\\.0\\.0\\.1:\\d+/api/me$")));
        client.perform(client.request(m_service->server.url(QStringLiteral("/api/me"))), [status](OAuth2Response r) {
            GuiThread::async([status, code = r.statusCode()] { *status = code; });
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

    void tokenAnswerReading_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<qint64>("expiresIn"); // -1: no expiry
        QTest::addColumn<QString>("message");
        const QByteArray json = "application/json";
        const QByteArray form = "application/x-www-form-urlencoded";
        QTest::newRow("whole seconds") << 200 << json
                                       << QByteArray(R"({"access_token":"a1","token_type":"Bearer","expires_in":3600})")
                                       << true << qint64(3600) << "";
        QTest::newRow("fractional seconds")
            << 200 << json << QByteArray(R"({"access_token":"a1","token_type":"Bearer","expires_in":3600.7})") << true
            << qint64(3600) << "";
        QTest::newRow("seconds as text") << 200 << json
                                         << QByteArray(
                                                R"({"access_token":"a1","token_type":"Bearer","expires_in":"3600"})")
                                         << true << qint64(3600) << "";
        QTest::newRow("fraction as text")
            << 200 << json << QByteArray(R"({"access_token":"a1","token_type":"Bearer","expires_in":" 59.9 "})") << true
            << qint64(59) << "";
        QTest::newRow("no expiry") << 200 << json << QByteArray(R"({"access_token":"a1","token_type":"bearer"})")
                                   << true << qint64(-1) << "";
        QTest::newRow("zero expiry") << 200 << json
                                     << QByteArray(R"({"access_token":"a1","token_type":"BEARER","expires_in":0})")
                                     << true << qint64(-1) << "";
        QTest::newRow("form-encoded") << 200 << form
                                      << QByteArray("access_token=a1&token_type=bearer&expires_in=28800&scope=repo")
                                      << true << qint64(28800) << "";
        QTest::newRow("numeric access token")
            << 200 << json << QByteArray(R"({"access_token":987654321,"token_type":"Bearer"})") << false << qint64(-1)
            << "Fake sent a token answer that Ledgerly cannot read: “access_token” is not text.";
        QTest::newRow("numeric refresh token")
            << 200 << json << QByteArray(R"({"access_token":"a1","refresh_token":987654321,"token_type":"Bearer"})")
            << false << qint64(-1)
            << "Fake sent a token answer that Ledgerly cannot read: “refresh_token” is not text.";
        QTest::newRow("access token in an object")
            << 200 << json << QByteArray(R"({"access_token":{"v":"a1"},"token_type":"Bearer"})") << false << qint64(-1)
            << "Fake sent a token answer that Ledgerly cannot read: “access_token” is not text.";
        QTest::newRow("empty access token") << 200 << json << QByteArray(R"({"access_token":"","token_type":"Bearer"})")
                                            << false << qint64(-1) << "Fake did not send an access token.";
        QTest::newRow("no token type") << 200 << json << QByteArray(R"({"access_token":"a1","expires_in":60})") << false
                                       << qint64(-1)
                                       << "Fake did not say which type of token it sent, so Ledgerly cannot use it.";
        QTest::newRow("no token type, form-encoded")
            << 200 << form << QByteArray("access_token=a1") << false << qint64(-1)
            << "Fake did not say which type of token it sent, so Ledgerly cannot use it.";
        QTest::newRow("other token type")
            << 200 << json << QByteArray(R"({"access_token":"a1","token_type":"mac"})") << false << qint64(-1)
            << "Fake sent a token of type “mac”, which Ledgerly cannot use.";
        QTest::newRow("token type not text")
            << 200 << json << QByteArray(R"({"access_token":"a1","token_type":true})") << false << qint64(-1)
            << "Fake sent a token of type “”, which Ledgerly cannot use.";
        QTest::newRow("expiry not a number")
            << 200 << json << QByteArray(R"({"access_token":"a1","token_type":"Bearer","expires_in":"soon"})") << false
            << qint64(-1) << "Fake sent a token answer that Ledgerly cannot read: “expires_in” is not a number.";
        QTest::newRow("expiry a boolean")
            << 200 << json << QByteArray(R"({"access_token":"a1","token_type":"Bearer","expires_in":true})") << false
            << qint64(-1) << "Fake sent a token answer that Ledgerly cannot read: “expires_in” is not a number.";
        QTest::newRow("refused grant") << 400 << json << QByteArray(R"({"error":"invalid_grant"})") << false
                                       << qint64(-1)
                                       << "Fake no longer accepts this sign-in (invalid_grant). Remove Fake under "
                                          "Integrations and sign in again.";
        QTest::newRow("server failure") << 503 << json << QByteArray("{}") << false << qint64(-1)
                                        << "Fake answered the sign-in request with 503 Service Unavailable. Try "
                                           "again later.";
    }

    // The token endpoint's answer is read strictly: tokens are text, the type is Bearer, the expiry a number.
    void tokenAnswerReading()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(bool, accepted);
        QFETCH(qint64, expiresIn);
        QFETCH(QString, message);
        const Result<TokenAnswer> answer = TokenAnswer::read(QStringLiteral("Fake"), status, contentType, body);
        QCOMPARE(answer.isSuccess(), accepted);
        if (!accepted) {
            QCOMPARE(answer.error().message(), message);
            QCOMPARE(answer.error().code(), int(OAuth2Error::TokenRequestFailed));
            QVERIFY(!answer.error().message().contains(QLatin1String("987654321")));
            return;
        }
        QCOMPARE(answer.value().accessToken, QStringLiteral("a1"));
        QCOMPARE(answer.value().expiresInSecs.value_or(-1), expiresIn);
        QVERIFY(!answer.value().parameters.contains(QStringLiteral("access_token")));
    }

    void lateRestore_data()
    {
        QTest::addColumn<QString>("before"); // what happens before the keyring answers
        QTest::addColumn<bool>("restored");
        QTest::newRow("nothing") << "" << true;
        QTest::newRow("a sign-in") << "sign-in" << false;
        QTest::newRow("a sign-out") << "forget" << false;
    }

    // A keyring that answers only after the event loop went round a few times: the client is there at once,
    // without tokens, and takes the stored ones when they come, unless a sign-in or sign-out came first.
    void lateRestore()
    {
        QFETCH(QString, before);
        QFETCH(bool, restored);
        HeldTokenStore store;
        TokenSet stored;
        stored.accessToken = QStringLiteral("stored-access");
        stored.refreshToken = QStringLiteral("stored-refresh");
        store.memory().write(QStringLiteral("Fake"), stored);
        m_services->openBrowser = [this](const QUrl& url, const auto&) {
            m_browser->open(url);
            return true;
        };
        OAuth2Client client(
            QStringLiteral("Fake"), m_service->config(QStringLiteral("http://127.0.0.1/cb"), false),
            {m_services->clock, store, m_services->secrets, m_services->openBrowser, m_services->networkAccess});
        QSignalSpy finished(&client, &OAuth2Client::restoreFinished);
        QVERIFY(client.isRestoring());
        QVERIFY(!client.hasTokens());
        QCOMPARE(store.pendingReads(), 1);

        if (before == QLatin1String("sign-in"))
            QVERIFY(authorize(client).ok());
        else if (before == QLatin1String("forget"))
            client.forgetTokens();

        // The GUI thread keeps turning while the keyring thinks; at the fifth turn the keyring answers.
        int turns = 0;
        QTimer ticker;
        ticker.setInterval(0);
        connect(&ticker, &QTimer::timeout, &ticker, [&] {
            if (++turns == 5)
                store.release();
        });
        ticker.start();
        QVERIFY(finished.wait(10'000));
        QCOMPARE(turns, 5);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().at(0).toBool(), restored);
        QVERIFY(!client.isRestoring());
        if (restored) {
            QCOMPARE(client.accessToken(), QStringLiteral("stored-access"));
            QCOMPARE(client.request(m_service->server.url(QStringLiteral("/api/me"))).rawHeader("Authorization"),
                     QByteArray("Bearer stored-access"));
        } else {
            QVERIFY(client.accessToken() != QStringLiteral("stored-access"));
        }
    }

    // The steps are not logged unless asked for; a run that asks logs them, and not one token, code, state,
    // verifier or secret.
    void debugLogNeverShowsSecrets()
    {
        QVERIFY(!lcOAuth2().isDebugEnabled());
        QLoggingCategory::setFilterRules(QStringLiteral("ledgerly.oauth2.debug=true"));
        const auto restoreRules = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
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
