#include "FakeHttpServer.h"
#include "TestEnvironment.h"
#include "TestServices.h"
#include "integrations/IntegrationStore.h"
#include "journal/AlertContext.h"
#include "platform/ClientConfig.h"
#include "platform/NotificationCenter.h"
#include "platform/oauth2/OAuth2Client.h"
#include "platform/oauth2/OAuth2Error.h"
#include "views/IconButton.h"
#include "views/IntegrationListView.h"
#include "views/IntegrationView.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QUrlQuery>

using namespace ledgerly;
using namespace ledgerly::test;

using State = Integration::State;

namespace {

const QString congratulations = QStringLiteral("Congratulations! You're all set!");
const QString authorisationFailed = QStringLiteral("Authorization was canceled or went wrong: ");
const QString redirectFailed = QStringLiteral("Authorization failed during redirect handling: ");

// Credentials for GitHub and Google Calendar, none for Slack and Zoom; both sign-ins end at the fake server.
ClientConfig info(const FakeHttpServer& server)
{
    QJsonObject values;
    for (const QString& name : {QStringLiteral("GitHub"), QStringLiteral("Google Calendar")}) {
        values.insert(name + QStringLiteral(" Client ID"), name + QStringLiteral("-id"));
        values.insert(name + QStringLiteral(" Client Secret"), name + QStringLiteral("-secret"));
        values.insert(name + QStringLiteral(" Authorize URL"), server.url(QStringLiteral("/authorize")).toString());
        values.insert(name + QStringLiteral(" Token URL"), server.url(QStringLiteral("/token")).toString());
    }
    return ClientConfig(values);
}

QList<QUrl>& opened();

struct Fixture
{
    Fixture()
        : store(info(server), services.services())
        , list(&store, &alerts)
    {
        services.openBrowser = openInList;
        server.setHandler([](const HttpRequest& request) {
            if (request.path == QLatin1String("/token"))
                return HttpResponse::json(200, R"({"access_token":"fresh","token_type":"bearer","expires_in":3600})");
            return HttpResponse::text(404);
        });
        list.resize(560, 400);
        list.show();
    }

    Integration* integration(const QString& name) const { return store.integration(name); }
    IconButton* button(const QString& name) const
    {
        return list.row(integration(name))->findChild<IconButton*>(QStringLiteral("integrationButton"));
    }

    // The browser only notes the addresses it is asked to open.
    static bool openInList(const QUrl& url)
    {
        opened().append(url);
        return true;
    }

    FakeHttpServer server;
    // Tokens in memory only: these tests are not about the keychain.
    TestServices services;
    IntegrationStore store;
    AlertContext alerts;
    IntegrationListView list;
};

// The addresses the browser was asked to open.
QList<QUrl>& opened()
{
    static QList<QUrl> urls;
    return urls;
}

// The state parameter of the last sign-in opened for a client identifier.
QString stateFor(const QString& clientId)
{
    for (qsizetype i = opened().size() - 1; i >= 0; --i) {
        const QUrlQuery query(opened().at(i));
        if (query.queryItemValue(QStringLiteral("client_id")) == clientId)
            return query.queryItemValue(QStringLiteral("state"));
    }
    return {};
}

void postRedirect(const QVariant& object)
{
    NotificationCenter::defaultCenter().post(QString::fromLatin1(OAuth2Notification), object);
}

} // namespace

class IntegrationListTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { opened().clear(); }

    void sectionsRegroup()
    {
        Fixture f;
        QCOMPARE(f.list.section(State::Installed), QStringList());
        QCOMPARE(f.list.section(State::Available), (QStringList{"GitHub", "Google Calendar"}));
        QCOMPARE(f.list.section(State::Upcoming), (QStringList{"Slack", "Zoom"}));
        QVERIFY(f.list.findChild<QWidget*>(QStringLiteral("Installed section"))->isHidden());
        QCOMPARE(f.button(QStringLiteral("GitHub"))->imageName(), QStringLiteral("Download Colour"));
        QCOMPARE(f.button(QStringLiteral("GitHub"))->toolTip(), QStringLiteral("Connect GitHub"));
        // An upcoming row offers nothing, but its button keeps its place.
        QVERIFY(f.button(QStringLiteral("Slack"))->isHidden());
        QVERIFY(f.button(QStringLiteral("Slack"))->sizePolicy().retainSizeWhenHidden());

        f.integration(QStringLiteral("Google Calendar"))->setInstalled(true);
        QCOMPARE(f.list.section(State::Installed), QStringList{"Google Calendar"});
        QCOMPARE(f.list.section(State::Available), QStringList{"GitHub"});
        QVERIFY(f.list.findChild<QWidget*>(QStringLiteral("Installed section"))->isVisibleTo(&f.list));
        IconButton* gears = f.button(QStringLiteral("Google Calendar"));
        QCOMPARE(gears->imageName(), QStringLiteral("Gears Colour"));
        QCOMPARE(gears->toolTip(), QStringLiteral("Edit Google Calendar rules"));

        QSignalSpy configure(&f.list, &IntegrationListView::configureRequested);
        QTest::mouseClick(gears, Qt::LeftButton);
        QCOMPARE(configure.count(), 1);
        QCOMPARE(configure.first().first().toString(), QStringLiteral("Google Calendar"));

        // Removed: back under "Available", and the heading of an empty section goes away.
        f.integration(QStringLiteral("Google Calendar"))->client()->forgetTokens();
        f.integration(QStringLiteral("Google Calendar"))->setInstalled(false);
        QCOMPARE(f.list.section(State::Installed), QStringList());
        QCOMPARE(f.list.section(State::Available), (QStringList{"GitHub", "Google Calendar"}));
        QCOMPARE(f.button(QStringLiteral("Google Calendar"))->imageName(), QStringLiteral("Download Colour"));
    }

    void signInThroughTheBrowser()
    {
        Fixture f;
        IconButton* download = f.button(QStringLiteral("GitHub"));
        QTest::mouseClick(download, Qt::LeftButton);
        QCOMPARE(opened().size(), 1);
        QCOMPARE(opened().first().path(), QStringLiteral("/authorize"));

        // While it runs the button shows "Download" and ignores clicks.
        QCOMPARE(download->imageName(), QStringLiteral("Download"));
        QVERIFY(!download->isEnabled());
        QTest::mouseClick(download, Qt::LeftButton);
        QCOMPARE(opened().size(), 1);

        QUrl redirect(QStringLiteral("ledgerly://oauth2/GitHub"));
        redirect.setQuery(QStringLiteral("code=the-code&state=") + stateFor(QStringLiteral("GitHub-id")));
        postRedirect(redirect);
        QTRY_COMPARE(f.alerts.message(), std::optional<QString>(congratulations));
        QCOMPARE(f.server.count(QStringLiteral("/token")), 1);
        QVERIFY(f.integration(QStringLiteral("GitHub"))->isInstalled());
        QCOMPARE(f.list.section(State::Installed), QStringList{"GitHub"});
        QCOMPARE(f.list.section(State::Available), QStringList{"Google Calendar"});
        QCOMPARE(f.button(QStringLiteral("GitHub"))->imageName(), QStringLiteral("Gears Colour"));
        QVERIFY(f.button(QStringLiteral("GitHub"))->isEnabled());
    }

    void redirectReachesOnlyItsIntegration()
    {
        Fixture f;
        OAuth2Client* github = f.integration(QStringLiteral("GitHub"))->client();
        OAuth2Client* google = f.integration(QStringLiteral("Google Calendar"))->client();
        QTest::mouseClick(f.button(QStringLiteral("GitHub")), Qt::LeftButton);
        QTest::mouseClick(f.button(QStringLiteral("Google Calendar")), Qt::LeftButton);
        QVERIFY(github->isAuthorizing() && google->isAuthorizing());

        // The text of a redirect, rather than a URL, is no redirect at all.
        postRedirect(QStringLiteral("ledgerly://oauth2/GitHub?code=x&state=y"));
        QVERIFY(github->isAuthorizing() && google->isAuthorizing());
        QCOMPARE(f.alerts.message(), std::nullopt);

        // A URL without the sign-in's state may come from any program: it is ignored, and both wait on.
        postRedirect(QUrl(QStringLiteral("ledgerly://oauth2/GitHub?code=x&state=y")));
        QVERIFY(github->isAuthorizing() && google->isAuthorizing());
        QCOMPARE(f.alerts.message(), std::nullopt);

        // A URL for GitHub with its state is handed to GitHub's client only: its error ends GitHub's sign-in alone.
        postRedirect(QUrl(QStringLiteral("ledgerly://oauth2/GitHub?error=access_denied&state=") +
                          stateFor(QStringLiteral("GitHub-id"))));
        QVERIFY(!github->isAuthorizing());
        QVERIFY(google->isAuthorizing());
        QVERIFY(f.alerts.message().value_or(QString()).startsWith(redirectFailed));
        QCOMPARE(f.server.count(QStringLiteral("/token")), 0);
        QVERIFY(!f.integration(QStringLiteral("GitHub"))->isInstalled());

        google->abortAuthorization();
    }

    void cancelledSignIn()
    {
        Fixture f;
        IconButton* download = f.button(QStringLiteral("GitHub"));
        QTest::mouseClick(download, Qt::LeftButton);
        f.integration(QStringLiteral("GitHub"))->client()->abortAuthorization();
        const QString message = f.alerts.message().value_or(QString());
        QVERIFY2(message.startsWith(authorisationFailed) && message.size() > authorisationFailed.size(),
                 qPrintable(message));
        QVERIFY(!f.integration(QStringLiteral("GitHub"))->isInstalled());
        QCOMPARE(download->imageName(), QStringLiteral("Download Colour"));
        QVERIFY(download->isEnabled());
    }

    void lastPathComponent_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("component");
        QTest::newRow("name and query") << QUrl(QStringLiteral("ledgerly://oauth2/GitHub?code=x&state=y"))
                                        << QStringLiteral("GitHub");
        QTest::newRow("encoded space") << QUrl(QStringLiteral("ledgerly://oauth2/Google%20Calendar?code=x"))
                                       << QStringLiteral("Google Calendar");
        QTest::newRow("trailing slash") << QUrl(QStringLiteral("ledgerly://oauth2/GitHub/")) << QString();
        QTest::newRow("no name") << QUrl(QStringLiteral("ledgerly://oauth2")) << QString();
        QTest::newRow("deeper path") << QUrl(QStringLiteral("ledgerly://oauth2/x/Zoom")) << QStringLiteral("Zoom");
    }
    void lastPathComponent()
    {
        QFETCH(QUrl, url);
        QFETCH(QString, component);
        QCOMPARE(IntegrationView::lastPathComponent(url), component);
    }
};

LEDGERLY_GUI_TEST_MAIN(IntegrationListTest)
#include "tst_integration_list.moc"
