#include "TestEnvironment.h"
#include "TestServices.h"
#include "app/URLRouter.h"
#include "integrations/Integration.h"
#include "integrations/IntegrationStore.h"
#include "journal/AlertContext.h"
#include "platform/ClientConfig.h"
#include "platform/oauth2/OAuth2Client.h"

#include <QJsonObject>
#include <QUrlQuery>

using namespace ledgerly;

namespace {

ClientConfig gitHubConfig()
{
    return ClientConfig(QJsonObject{{"GitHub Client ID", "id"},
                                    {"GitHub Client Secret", "secret"},
                                    {"GitHub Authorize URL", "http://127.0.0.1:9/authorize"}});
}

} // namespace

// Where URLs handed to Ledgerly go. Any web page can open a ledgerly: link: a redirect no sign-in waits for shows
// nothing (no alert, no panel); other links of the scheme open the panel; a sign-in that fails says so.
class TestURLRouter final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void withoutASignIn_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opens");
        QTest::newRow("redirect, no sign-in waits")
            << QStringLiteral("ledgerly://oauth2/GitHub?code=x&state=y") << false;
        QTest::newRow("error redirect, no sign-in waits")
            << QStringLiteral("ledgerly://oauth2/GitHub?error=access_denied&state=y") << false;
        QTest::newRow("redirect naming no integration") << QStringLiteral("ledgerly://oauth2/Other?code=x") << false;
        QTest::newRow("another host") << QStringLiteral("ledgerly://today") << true;
        QTest::newRow("no host") << QStringLiteral("ledgerly:") << true;
        QTest::newRow("scheme in capitals") << QStringLiteral("LEDGERLY://oauth2/GitHub") << false;
        QTest::newRow("another scheme") << QStringLiteral("https://oauth2/GitHub") << false;
        QTest::newRow("not a URL") << QStringLiteral("hello world") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void withoutASignIn()
    {
        QFETCH(QString, url);
        QFETCH(bool, opens);
        test::TestServices services;
        IntegrationStore integrations(gitHubConfig(), services.services());
        AlertContext alert;
        int opened = 0;
        URLRouter(integrations, alert, [&opened] { ++opened; }).route(url);
        QCOMPARE(opened, opens ? 1 : 0);
        QVERIFY(!alert.message());
    }

    // The service's refusal, answered to the sign-in that waits for it, reaches the alert and opens the panel.
    void aRefusedSignInIsShown()
    {
        test::TestServices services;
        QUrl authorizeUrl;
        services.openBrowser = [&authorizeUrl](const QUrl& url, const std::function<void()>&) {
            authorizeUrl = url;
            return true;
        };
        IntegrationStore integrations(gitHubConfig(), services.services());
        AlertContext alert;
        int opened = 0;
        OAuth2Client* client = integrations.integration(QStringLiteral("GitHub"))->client();
        client->authorize([](Result<QVariantMap>) {});
        QVERIFY(client->isAuthorizing());
        const QString state = QUrlQuery(authorizeUrl).queryItemValue(QStringLiteral("state"));
        QVERIFY(!state.isEmpty());

        URLRouter(integrations, alert, [&opened] {
            ++opened;
        }).route(QStringLiteral("ledgerly://oauth2/GitHub?error=access_denied&state=") + state);
        QCOMPARE(opened, 1);
        QVERIFY2(alert.message().value_or(QString()).startsWith(
                     QStringLiteral("Authorization failed during redirect handling: ")),
                 qPrintable(alert.message().value_or(QString())));
        QVERIFY(!client->isAuthorizing());
    }
};

LEDGERLY_GUI_TEST_MAIN(TestURLRouter)
#include "tst_urlrouter.moc"
