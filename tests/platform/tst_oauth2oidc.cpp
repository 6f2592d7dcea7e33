/*
 * Runs OAuth2Client through full sign-ins against a local node OIDC server, which is started once
 * for the whole test case and reached at m_issuer. Each test builds its client with makeClient,
 * which also wires the test browser and the services' openBrowser hook. The authorize URL then
 * reaches the browser, and redirects on the custom scheme come back into handleRedirectUrl; the
 * loopback listener receives the browser's redirect directly. The authorize and getMe helpers spin
 * the event loop until their callback fires. revokeAccessTokens invalidates the issued access
 * tokens on the server to force the refresh path. init and cleanup give every test function and
 * data row a fresh browser, services and client.
 */
#include "TestBrowser.h"
#include "TestEnvironment.h"
#include "TestServices.h"
#include "platform/oauth2/LoopbackRedirectServer.h"
#include "platform/oauth2/OAuth2Client.h"
#include "platform/oauth2/OAuth2Error.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>
#include <QUrlQuery>
#include <optional>

using namespace ledgerly;
using namespace ledgerly::test;

// The OAuth client against a strict, independent authorization server (the npm package oidc-provider on
// 127.0.0.1, started by tests/oidc/server.mjs): PKCE required, client authentication as registered.
class TestOAuth2Oidc final : public QObject
{
    Q_OBJECT

private:
    // The node process that serves the OIDC endpoints; the first line it prints is "listening "
    // followed by the port.
    QProcess m_server;
    // Base URL without a path, built from the announced port; every endpoint the tests use is
    // derived from it.
    QUrl m_issuer;
    // Owned by hand: created in init, deleted in cleanup after the client and services are gone.
    TestBrowser* m_browser = nullptr;
    std::unique_ptr<TestServices> m_services;
    // Replaced on each makeClient call, so only one client exists per test.
    std::unique_ptr<OAuth2Client> m_client;
    // Whether the browser follows the authorize address at once; else it waits in m_opened.
    bool m_follow = true;
    // The last authorize URL passed to openBrowser; the loopback test reads redirect_uri from it
    // and opens it later.
    QUrl m_opened;

    OAuth2Client& makeClient(const QString& clientId, const QString& secret, bool secretInBody,
                             const QString& redirectUri)
    {
        OAuth2Config config;
        config.clientId = clientId;
        config.clientSecret = secret;
        config.authorizeUrl = QUrl(m_issuer.toString() + QStringLiteral("/auth"));
        config.tokenUrl = QUrl(m_issuer.toString() + QStringLiteral("/token"));
        config.scopes = {QStringLiteral("openid"), QStringLiteral("read")};
        config.redirectUris = {redirectUri};
        config.secretInBody = secretInBody;
        config.apiOrigin = m_issuer;
        m_client = std::make_unique<OAuth2Client>(QStringLiteral("OIDC"), config, m_services->services());
        OAuth2Client* client = m_client.get();
        // The lambda keeps a raw pointer to the client, so it must not fire once m_client has been
        // reset or replaced.
        m_browser->onOtherScheme = [client](const QUrl& url) { (void)client->handleRedirectUrl(url); };
        // Always reports success to the client; with m_follow off, the URL is only recorded.
        m_services->openBrowser = [this](const QUrl& url, const auto&) {
            m_opened = url;
            if (m_follow)
                m_browser->open(url);
            return true;
        };
        return *m_client;
    }

    // Returns nullopt when no completion arrives within 30 seconds. The shared_ptr keeps the
    // storage alive if the callback comes after the wait has ended.
    std::optional<Result<QVariantMap>> authorize(OAuth2Client& client)
    {
        auto outcome = std::make_shared<std::optional<Result<QVariantMap>>>();
        client.authorize([outcome](Result<QVariantMap> result) { *outcome = std::move(result); });
        (void)QTest::qWaitFor([&] { return outcome->has_value(); }, 30'000);
        return *outcome;
    }

    // The response is stored through a queued call, so the outcome is set from the event loop
    // rather than inside perform's callback. On timeout a default OAuth2Response is returned, and
    // the status checks then fail.
    OAuth2Response getMe(OAuth2Client& client)
    {
        auto outcome = std::make_shared<std::optional<OAuth2Response>>();
        client.perform(
            client.request(m_issuer.resolved(QUrl(QStringLiteral("/api/me")))), [outcome](OAuth2Response response) {
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [outcome, response] { *outcome = response; }, Qt::QueuedConnection);
            });
        (void)QTest::qWaitFor([&] { return outcome->has_value(); }, 30'000);
        return outcome->value_or(OAuth2Response());
    }

    // Posts an empty JSON body to the server's test endpoint and requires 200. Afterwards the
    // client's current access token is expected to be refused, which makes the next request
    // exercise the refresh.
    void revokeAccessTokens()
    {
        QNetworkAccessManager network;
        QNetworkRequest request(m_issuer.resolved(QUrl(QStringLiteral("/test/revoke-access-tokens"))));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        QNetworkReply* reply = network.post(request, QByteArrayLiteral("{}"));
        QVERIFY(QTest::qWaitFor([reply] { return reply->isFinished(); }, 10'000));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        reply->deleteLater();
    }

private Q_SLOTS:
    // Skips every test when the npm package is missing from LEDGERLY_OIDC_DIR.
    void initTestCase()
    {
        const QString dir = QStringLiteral(LEDGERLY_OIDC_DIR);
        if (!QDir(dir + QStringLiteral("/node_modules/oidc-provider")).exists())
            QSKIP("oidc-provider is not installed; scripts/bootstrap installs it");
        m_server.setWorkingDirectory(dir);
        // Keeps stderr out of the stdout line that announces the port.
        m_server.setProcessChannelMode(QProcess::SeparateChannels);
        m_server.start(QStringLiteral("node"), {QStringLiteral("server.mjs")});
        QVERIFY2(m_server.waitForStarted(10'000), "node did not start");
        QVERIFY(QTest::qWaitFor([this] { return m_server.canReadLine(); }, 30'000));
        const QByteArray line = m_server.readLine().trimmed();
        QVERIFY2(line.startsWith("listening "), line.constData());
        m_issuer = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(QString::fromLatin1(line.mid(10))));
    }

    void cleanupTestCase()
    {
        // Asks politely first and kills only if the process has not exited after 5 seconds.
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(5'000))
                m_server.kill();
            m_server.waitForFinished(5'000);
        }
    }

    void init()
    {
        m_browser = new TestBrowser;
        m_services = std::make_unique<TestServices>();
        // The loopback test switches m_follow off, so it is reset for every test.
        m_follow = true;
        m_opened = QUrl();
    }

    // The client goes first because it was built from m_services->services(), and the browser's
    // handler points at the client.
    void cleanup()
    {
        m_client.reset();
        m_services.reset();
        delete m_browser;
    }

    void authorizationAndRefresh_data()
    {
        QTest::addColumn<QString>("clientId");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<bool>("secretInBody");
        QTest::addColumn<QString>("redirectUri");
        // The three rows cover client_secret_basic, client_secret_post over the ledgerly scheme,
        // and a public client with an empty secret.
        QTest::newRow("client_secret_basic, loopback") << "basic-client"
                                                       << "basic-secret-5d1e" << false << "http://127.0.0.1/callback";
        QTest::newRow("client_secret_post, own scheme") << "post-client"
                                                        << "post-secret-8a2c" << true << "ledgerly://oauth2/OIDC";
        QTest::newRow("public client, loopback") << "public-client"
                                                 << "" << false << "http://127.0.0.1/callback";
    }

    // A full authorisation, a signed request, and a 401 that renews the token with the refresh token.
    void authorizationAndRefresh()
    {
        QFETCH(QString, clientId);
        QFETCH(QString, secret);
        QFETCH(bool, secretInBody);
        QFETCH(QString, redirectUri);
        OAuth2Client& client = makeClient(clientId, secret, secretInBody, redirectUri);

        const auto outcome = authorize(client);
        QVERIFY2(outcome && outcome->isSuccess(),
                 outcome ? qPrintable(outcome->isSuccess() ? QString() : outcome->error().message()) : "no completion");
        QVERIFY(client.accessToken());
        QVERIFY(client.refreshToken());

        OAuth2Response me = getMe(client);
        QCOMPARE(me.statusCode(), 200);
        // The server answers /api/me with the client the token was issued to, which proves the
        // request carried this client's token.
        const QJsonObject body = QJsonDocument::fromJson(me.body().value()).object();
        QCOMPARE(body.value(QStringLiteral("client")).toString(), clientId);

        const QString firstToken = *client.accessToken();
        revokeAccessTokens();
        me = getMe(client);
        // A 200 after revocation is only possible if the client renewed its token on the 401. The
        // new token must differ from the first one.
        QCOMPARE(me.statusCode(), 200);
        QVERIFY(*client.accessToken() != firstToken);

        // Once more, so a rotated refresh token must have been kept.
        revokeAccessTokens();
        me = getMe(client);
        QCOMPARE(me.statusCode(), 200);
    }

    // A redirect with a forged state is refused and exchanges nothing; the real one still completes the sign-in.
    void forgedStateIsRefused()
    {
        OAuth2Client& client = makeClient(QStringLiteral("post-client"), QStringLiteral("post-secret-8a2c"), true,
                                          QStringLiteral("ledgerly://oauth2/OIDC"));
        QUrl genuine;
        std::optional<Result<void>> forgedHandled;
        // Replaces makeClient's handler: the genuine redirect is kept aside, and only a copy with
        // its state swapped is handed to the client.
        m_browser->onOtherScheme = [&](const QUrl& url) {
            genuine = url;
            QUrl forged = url;
            QUrlQuery query(url);
            query.removeAllQueryItems(QStringLiteral("state"));
            query.addQueryItem(QStringLiteral("state"), QStringLiteral("forged-state"));
            forged.setQuery(query);
            forgedHandled = client.handleRedirectUrl(forged);
        };
        auto outcome = std::make_shared<std::optional<Result<QVariantMap>>>();
        client.authorize([outcome](Result<QVariantMap> result) { *outcome = std::move(result); });
        QTRY_VERIFY_WITH_TIMEOUT(forgedHandled.has_value(), 30'000);
        QVERIFY(forgedHandled->isFailure());
        QCOMPARE(forgedHandled->error().code(), int(OAuth2Error::StateMismatch));
        // The forged redirect neither completes nor aborts the sign-in, and no tokens are
        // obtained.
        QVERIFY(!outcome->has_value());
        QVERIFY(client.isAuthorizing());
        QVERIFY(!client.hasTokens());

        // The genuine redirect, delivered afterwards, is still accepted and completes the pending
        // authorization.
        QVERIFY(client.handleRedirectUrl(genuine).isSuccess());
        QTRY_VERIFY_WITH_TIMEOUT(outcome->has_value(), 30'000);
        QVERIFY2((*outcome)->isSuccess(),
                 qPrintable((*outcome)->isSuccess() ? QString() : (*outcome)->error().message()));
        QVERIFY(client.accessToken());
    }

    // Before the browser comes back, other local programs reach the loopback listener: idle connections and
    // requests without the state. The sign-in still completes with the browser's redirect.
    void loopbackIntrudersDoNotEndTheSignIn()
    {
        // The authorize URL is captured without being followed, which leaves the listener waiting
        // while the intruders arrive.
        m_follow = false;
        OAuth2Client& client = makeClient(QStringLiteral("basic-client"), QStringLiteral("basic-secret-5d1e"), false,
                                          QStringLiteral("http://127.0.0.1/callback"));
        auto outcome = std::make_shared<std::optional<Result<QVariantMap>>>();
        client.authorize([outcome](Result<QVariantMap> result) { *outcome = std::move(result); });
        QVERIFY(m_opened.isValid());
        QUrl redirect(QUrlQuery(m_opened).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));

        std::vector<std::unique_ptr<QTcpSocket>> idle;
        // Fifty connections that never send anything must not block or end the listener.
        for (int i = 0; i < 50; ++i) {
            idle.push_back(std::make_unique<QTcpSocket>());
            idle.back()->connectToHost(QHostAddress::LocalHost, quint16(redirect.port()));
        }
        // One request lacks the state and one has a wrong state; each must get 400 and leave the
        // sign-in pending.
        for (const QString& query : {QStringLiteral("code=stolen"), QStringLiteral("code=stolen&state=guess")}) {
            redirect.setQuery(query);
            TestBrowser intruder;
            intruder.open(redirect);
            QTRY_VERIFY_WITH_TIMEOUT(intruder.done, 10'000);
            QCOMPARE(intruder.lastStatus, 400);
        }
        QVERIFY(!outcome->has_value());
        QVERIFY(client.isAuthorizing());

        // Only now does the real browser follow the authorize URL, and its redirect reaches the
        // listener despite the idle sockets.
        m_browser->open(m_opened);
        QTRY_VERIFY_WITH_TIMEOUT(outcome->has_value(), 30'000);
        QVERIFY2((*outcome)->isSuccess(),
                 qPrintable((*outcome)->isSuccess() ? QString() : (*outcome)->error().message()));
        // The listener's answer to the genuine redirect is 200, unlike the 400 the intruders got.
        QCOMPARE(m_browser->lastStatus, 200);
        QVERIFY(client.accessToken());
    }

    void wrongSecretFailsReadably_data()
    {
        QTest::addColumn<QString>("clientId");
        QTest::addColumn<bool>("secretInBody");
        QTest::newRow("client_secret_basic") << "basic-client" << false;
        QTest::newRow("client_secret_post") << "post-client" << true;
    }

    // Both secret placements must fail with a message that starts with the provider name given in
    // makeClient and names invalid_client. The message must never contain the secret that was
    // sent.
    void wrongSecretFailsReadably()
    {
        QFETCH(QString, clientId);
        QFETCH(bool, secretInBody);
        OAuth2Client& client = makeClient(clientId, QStringLiteral("not-the-secret"), secretInBody,
                                          QStringLiteral("http://127.0.0.1/callback"));
        const auto outcome = authorize(client);
        QVERIFY(outcome && outcome->isFailure());
        const QString description = outcome->error().message();
        QVERIFY2(description.startsWith(
                     QStringLiteral("OIDC did not accept Ledgerly's client credentials (invalid_client).")),
                 qPrintable(description));
        QVERIFY(!description.contains(QLatin1String("not-the-secret")));
        QVERIFY(!client.hasTokens());
    }
};

LEDGERLY_TEST_MAIN(TestOAuth2Oidc)
#include "tst_oauth2oidc.moc"
