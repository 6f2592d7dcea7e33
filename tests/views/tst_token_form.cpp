#include "FakeSlack.h"
#include "TestEnvironment.h"
#include "TestServices.h"
#include "integrations/IntegrationStore.h"
#include "integrations/SlackIntegration.h"
#include "journal/AlertContext.h"
#include "platform/ClientConfig.h"
#include "platform/oauth2/OAuth2Client.h"
#include "views/IconButton.h"
#include "views/IntegrationListView.h"
#include "views/IntegrationView.h"

#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace ledgerly;
using namespace ledgerly::test;

namespace {

// Slack's row with nothing in info.json but the address of a fake Slack: no client of Ledgerly's is needed.
struct SlackRow
{
    SlackRow()
        : store(ClientConfig(QJsonObject{{"Slack API URL", slack.api().toString()}}), services.services())
        , list(&store, &alerts)
    {
        list.show();
    }
    Integration* integration() const { return store.integration(QStringLiteral("Slack")); }
    IntegrationView* row() const { return list.row(integration()); }
    template <typename T = QWidget>
    T* find(const QString& name) const
    {
        return row()->findChild<T*>(name);
    }
    // Connect, the token typed, and Connect in the form.
    void paste(const QString& token)
    {
        QTest::mouseClick(find<IconButton>("integrationButton"), Qt::LeftButton);
        QTRY_VERIFY(find("tokenForm") && find("tokenForm")->isVisible());
        QTest::keyClicks(find<QLineEdit>("tokenField"), token);
        QTest::mouseClick(find<QPushButton>("tokenConnectButton"), Qt::LeftButton);
    }
    std::optional<TokenSet> stored()
    {
        std::optional<TokenSet> found;
        services.tokens.read(QStringLiteral("Slack"), [&found](Result<std::optional<TokenSet>> tokens) {
            if (tokens.isSuccess())
                found = tokens.value();
        });
        return found;
    }

    FakeSlack slack{"xoxp-1-good"};
    TestServices services;
    AlertContext alerts;
    IntegrationStore store;
    IntegrationListView list;
};

} // namespace

// Slack is connected with the user's own token, pasted once into a password field and checked with auth.test.
class TestTokenForm final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A working token is kept in the token store (the keyring), never shown, and the form goes.
    void connectsWithAWorkingToken()
    {
        SlackRow p;
        QCOMPARE(p.integration()->state(), Integration::State::Available);
        QVERIFY(p.integration()->clientKeys().isEmpty());
        p.paste("xoxp-1-good");
        QTRY_COMPARE(p.integration()->state(), Integration::State::Installed);
        QCOMPARE(p.stored().value_or(TokenSet()).accessToken, QStringLiteral("xoxp-1-good"));
        QCOMPARE(p.alerts.message().value_or(QString()), QStringLiteral("Connected to Slack as me in Ledgerly Test."));
        QTRY_VERIFY(!p.find("tokenForm"));
        QCOMPARE(p.slack.count("auth.test"), 1);
        const HttpRequest& check = p.slack.server().requests().last();
        QCOMPARE(check.method, QByteArray("POST"));
        QCOMPARE(check.form().queryItemValue("token"), QStringLiteral("xoxp-1-good"));
    }

    void refused_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("checks");
        QTest::addColumn<QString>("line");
        QTest::newRow("bot token") << "xoxb-1-bot" << 0
                                   << "That is a bot token (xoxb-…): paste the app's User OAuth Token (xoxp-…), "
                                      "which reads and posts as you.";
        QTest::newRow("not a token") << "hello there" << 0
                                     << "That is not a Slack user token: it starts with xoxp- (OAuth & Permissions "
                                        "of your app).";
        QTest::newRow("revoked") << "xoxp-1-revoked" << 1
                                 << "Slack no longer accepts Ledgerly's token (invalid_auth): connect Slack again.";
    }
    // A token Slack would not take is not kept, and the form says why in one line and stays for another.
    void refused()
    {
        QFETCH(QString, token);
        QFETCH(int, checks);
        QFETCH(QString, line);
        SlackRow p;
        p.paste(token);
        QTRY_COMPARE(p.find<QLabel>("tokenProblem")->text(), line);
        QCOMPARE(p.slack.count("auth.test"), checks);
        QCOMPARE(p.integration()->state(), Integration::State::Available);
        QVERIFY(!p.stored());
        QVERIFY(p.find("tokenForm")->isVisible());
    }
};

LEDGERLY_GUI_TEST_MAIN(TestTokenForm)
#include "tst_token_form.moc"
