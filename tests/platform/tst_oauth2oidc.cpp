#include "TestBrowser.h"
#include "TestEnvironment.h"
#include "platform/oauth2/Browser.h"
#include "platform/oauth2/OAuth2Client.h"
#include "platform/oauth2/OAuth2Error.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QThread>
#include <optional>

using namespace ledgerly;
using namespace ledgerly::test;

// The OAuth client against a strict, independent authorization server (the npm package oidc-provider on
// 127.0.0.1, started by tests/oidc/server.mjs): PKCE required, client authentication as registered.
class TestOAuth2Oidc final : public QObject
{
    Q_OBJECT

private:
    QProcess m_server;
    QUrl m_issuer;
    TestBrowser* m_browser = nullptr;
    std::unique_ptr<OAuth2Client> m_client;
    std::function<QUrl(const QUrl&)> m_tamper;

    OAuth2Client& makeClient(const QString& clientId, const QString& secret, bool secretInBody,
                             const QString& redirectUri)
    {
        const QVariantMap settings{{QStringLiteral("client_id"), clientId},
                                   {QStringLiteral("client_secret"), secret},
                                   {QStringLiteral("authorize_uri"), m_issuer.toString() + QStringLiteral("/auth")},
                                   {QStringLiteral("token_uri"), m_issuer.toString() + QStringLiteral("/token")},
                                   {QStringLiteral("scope"), QStringLiteral("openid read")},
                                   {QStringLiteral("redirect_uris"), QStringList{redirectUri}},
                                   {QStringLiteral("secret_in_body"), secretInBody},
                                   {QStringLiteral("verbose"), false},
                                   {QStringLiteral("keychain"), false}};
        m_client = std::make_unique<OAuth2Client>(QStringLiteral("OIDC"), settings);
        m_client->setApiOrigin(m_issuer);
        OAuth2Client* client = m_client.get();
        m_browser->onOtherScheme = [this, client](const QUrl& url) {
            (void)client->handleRedirectUrl(m_tamper ? m_tamper(url) : url);
        };
        Browser::setOpener([this](const QUrl& url) {
            m_browser->open(url);
            return true;
        });
        return *m_client;
    }

    std::optional<Result<QVariantMap>> authorize(OAuth2Client& client)
    {
        auto outcome = std::make_shared<std::optional<Result<QVariantMap>>>();
        client.authorize([outcome](Result<QVariantMap> result) { *outcome = std::move(result); });
        (void)QTest::qWaitFor([&] { return outcome->has_value(); }, 30'000);
        return *outcome;
    }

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
    void initTestCase()
    {
        const QString dir = QStringLiteral(LEDGERLY_OIDC_DIR);
        if (!QDir(dir + QStringLiteral("/node_modules/oidc-provider")).exists())
            QSKIP("oidc-provider is not installed; scripts/bootstrap installs it");
        m_server.setWorkingDirectory(dir);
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
        m_tamper = nullptr;
    }

    void cleanup()
    {
        m_client.reset();
        Browser::setOpener({});
        delete m_browser;
    }

    void authorizationAndRefresh_data()
    {
        QTest::addColumn<QString>("clientId");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<bool>("secretInBody");
        QTest::addColumn<QString>("redirectUri");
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
        const QJsonObject body = QJsonDocument::fromJson(me.body().value()).object();
        QCOMPARE(body.value(QStringLiteral("client")).toString(), clientId);

        const QString firstToken = *client.accessToken();
        revokeAccessTokens();
        me = getMe(client);
        QCOMPARE(me.statusCode(), 200);
        QVERIFY(*client.accessToken() != firstToken);

        // Once more, so a rotated refresh token must have been kept.
        revokeAccessTokens();
        me = getMe(client);
        QCOMPARE(me.statusCode(), 200);
    }

    void forgedStateIsRefused()
    {
        OAuth2Client& client = makeClient(QStringLiteral("post-client"), QStringLiteral("post-secret-8a2c"), true,
                                          QStringLiteral("ledgerly://oauth2/OIDC"));
        m_tamper = [](const QUrl& url) {
            QUrl forged = url;
            QUrlQuery query(url);
            query.removeAllQueryItems(QStringLiteral("state"));
            query.addQueryItem(QStringLiteral("state"), QStringLiteral("forged-state"));
            forged.setQuery(query);
            return forged;
        };
        const auto outcome = authorize(client);
        QVERIFY(outcome && outcome->isFailure());
        QCOMPARE(outcome->error().code(), int(OAuth2Error::StateMismatch));
        QVERIFY(!client.hasTokens());
    }

    void wrongSecretFailsReadably_data()
    {
        QTest::addColumn<QString>("clientId");
        QTest::addColumn<bool>("secretInBody");
        QTest::newRow("client_secret_basic") << "basic-client" << false;
        QTest::newRow("client_secret_post") << "post-client" << true;
    }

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
