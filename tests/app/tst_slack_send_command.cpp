#include "FakeSlack.h"
#include "TestEnvironment.h"
#include "TestServices.h"
#include "app/ReportCommand.h"
#include "app/SlackSendCommand.h"
#include "platform/ClientConfig.h"

#include <QJsonObject>
#include <QTextStream>

using namespace ledgerly;
using namespace ledgerly::test;

// `ledgerly report --send-to` against a fake Slack: it shows the message, asks unless confirmed, and posts
// exactly that once, or says in one line why not.
class TestSlackSendCommand final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void send_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("postError");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said");
        const QString sent = "Sent to #standup: https://ledgerly-test.slack.com/archives/C0STAND/p1772700000000001";
        QTest::newRow("--yes") << true << "#standup" << true << ""
                               << "" << int(ReportCommand::Done) << sent;
        QTest::newRow("asked, yes") << true << "standup" << false << "y\n"
                                    << "" << int(ReportCommand::Done) << sent;
        QTest::newRow("asked, no") << true << "#standup" << false << "n\n"
                                   << "" << int(ReportCommand::NotSent) << "Nothing was sent.";
        QTest::newRow("asked, no answer") << true << "#standup" << false << ""
                                          << "" << int(ReportCommand::NotSent) << "Nothing was sent.";
        QTest::newRow("unknown channel") << true << "#nowhere" << true << ""
                                         << "" << int(ReportCommand::NotSent)
                                         << "#nowhere is not among your Slack channels that take messages";
        QTest::newRow("not connected") << false << "#standup" << true << ""
                                       << "" << int(ReportCommand::NotSent) << "Slack is not connected";
        QTest::newRow("archived meanwhile")
            << true << "#standup" << true << ""
            << "is_archived" << int(ReportCommand::SendFailed) << "That Slack channel is archived: pick another.";
    }
    void send()
    {
        QFETCH(bool, connected);
        QFETCH(QString, channel);
        QFETCH(bool, confirmed);
        QFETCH(QString, answer);
        QFETCH(QString, postError);
        QFETCH(int, status);
        QFETCH(QString, said);
        FakeSlack slack;
        slack.memberChannels = {FakeSlack::memberChannel("C0STAND", "standup")};
        if (!postError.isEmpty())
            slack.answers["chat.postMessage"] =
                HttpResponse::json(200, QStringLiteral(R"({"ok":false,"error":"%1"})").arg(postError).toUtf8());
        TestServices services;
        if (connected) {
            TokenSet tokens;
            tokens.accessToken = QStringLiteral("token-Slack");
            services.tokens.write(QStringLiteral("Slack"), tokens);
        }
        const ClientConfig info(QJsonObject{
            {"Slack Client ID", "id"}, {"Slack Client Secret", "secret"}, {"Slack API URL", slack.api().toString()}});
        QString input = answer, out, err;
        QTextStream in(&input), outStream(&out), errStream(&err);
        SlackSendCommand command(info, services.services(), in, outStream, errStream);
        const QString message = QStringLiteral("*Thursday*\n• Fixed &lt;it&gt;");
        std::optional<int> ended;
        command.start(channel, message, confirmed, [&ended](int code) { ended = code; });
        QTRY_VERIFY_WITH_TIMEOUT(ended.has_value(), 20'000);
        outStream.flush();
        errStream.flush();
        QCOMPARE(*ended, status);
        QVERIFY2((out + err).contains(said), qPrintable(out + err));
        using Posts = QList<QPair<QString, QString>>;
        const Posts expected = status == int(ReportCommand::Done) ? Posts{{"C0STAND", message}} : Posts{};
        QCOMPARE(slack.posted, expected);
        if (connected && !channel.contains("nowhere"))
            QVERIFY(out.contains("This goes to #standup:\n\n" + message + "\n\n"));
        QCOMPARE(out.contains("Send it? [y/N]"), !confirmed && connected);
    }
};

LEDGERLY_TEST_MAIN(TestSlackSendCommand)
#include "tst_slack_send_command.moc"
