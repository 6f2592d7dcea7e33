#include "FakeSlack.h"
#include "TestEnvironment.h"
#include "TestServices.h"
#include "integrations/IntegrationStore.h"
#include "integrations/SlackDayMessage.h"
#include "journal/AlertContext.h"
#include "journal/EntryStore.h"
#include "journal/TaskList.h"
#include "journal/TaskStore.h"
#include "platform/ClientConfig.h"
#include "platform/oauth2/OAuth2Client.h"
#include "views/ContentView.h"
#include "views/IconButton.h"
#include "views/SendDayView.h"
#include "views/theme/ColourScheme.h"

#include <QComboBox>
#include <QDir>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>

using namespace ledgerly;
using namespace ledgerly::test;

namespace {

// The popover's content with Slack connected to a fake Slack, and a day of entries, one of them written to ping.
struct Popover
{
    Popover()
        : container(QStringLiteral("Ledgerly"), QDir(isolatedHome()).filePath(QStringLiteral("entries.sqlite")))
        , loaded(container.load().isSuccess())
        , store(slackInfo(), services.services())
        , tasks(container.context(), &store, services.clock, DayKey::today(services.clock))
        , view(&store, &tasks, &scheme, &alerts)
    {
        slack.memberChannels = {FakeSlack::memberChannel("C0BACK", "backend"),
                                FakeSlack::memberChannel("C0OLD", "old-news", true),
                                FakeSlack::memberChannel("C0STAND", "standup")};
        const DayKey day = tasks.date();
        tasks.addEntries(tasks.taskList(), {handAddedEvent(day, QStringLiteral("Fixed the login")),
                                            handAddedEvent(day, QStringLiteral("<!channel> look at <#C0BACK>"))});
        view.resize(ContentView::preferredWidth, ContentView::preferredHeight);
        view.show();
    }

    ClientConfig slackInfo()
    {
        TokenSet tokens;
        tokens.accessToken = QStringLiteral("token-Slack");
        services.tokens.write(QStringLiteral("Slack"), tokens);
        return ClientConfig(QJsonObject{
            {"Slack Client ID", "id"}, {"Slack Client Secret", "secret"}, {"Slack API URL", slack.api().toString()}});
    }

    template <typename T = QWidget>
    T* find(const QString& name) const
    {
        return view.findChild<T*>(name);
    }
    IconButton* sendButton() const { return find<IconButton>(QStringLiteral("sendButton")); }
    SendDayView* sendView() const { return find<SendDayView>(QStringLiteral("sendDayView")); }
    QComboBox* picker() const { return find<QComboBox>(QStringLiteral("channelPicker")); }
    QString preview() const { return find<QPlainTextEdit>(QStringLiteral("sendPreview"))->toPlainText(); }
    QString status() const { return find<QLabel>(QStringLiteral("sendStatus"))->accessibleName(); }
    QPushButton* confirm() const { return find<QPushButton>(QStringLiteral("sendConfirmButton")); }

    // Opens "Send day" and waits for the channels.
    void open()
    {
        QTest::mouseClick(sendButton(), Qt::LeftButton);
        QTRY_VERIFY(sendView()->isVisible());
        QTRY_VERIFY(picker()->count() > 0);
    }
    void choose(const QString& channel) { picker()->setCurrentIndex(picker()->findText(channel)); }

    // What the panel shows and tells, then what it is made of.
    ColourScheme scheme;
    AlertContext alerts;
    FakeSlack slack;
    TestServices services;
    EntryStore container;
    bool loaded;
    IntegrationStore store;
    TaskStore tasks;
    ContentView view;
};

} // namespace

// "Send day" from the footer to a fake Slack: nothing goes out before Send, exactly the preview goes out, once.
class SendDayTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { QSettings(QStringLiteral("Ledgerly"), QStringLiteral("Ledgerly")).clear(); }

    // The button works once Slack is connected and the day has entries, and stops when Slack is removed.
    void enabledWhileSlackIsConnected()
    {
        Popover p;
        QVERIFY(p.loaded);
        QTRY_VERIFY(p.sendButton()->isEnabled());
        const TokenSet forgotten = p.store.integration("Slack")->client()->forgetTokens();
        QTRY_VERIFY(!p.sendButton()->isEnabled());
        p.store.integration("Slack")->client()->reinstateTokens(forgotten);
        QTRY_VERIFY(p.sendButton()->isEnabled());
    }

    // The picker lists the channels that take messages; the preview is the day's message, whose entries can
    // neither ping nor link; Send posts it as shown, once; the note names the channel, which comes first next time.
    void sendsThePreviewOnce()
    {
        Popover p;
        QTRY_VERIFY(p.sendButton()->isEnabled());
        p.open();
        QCOMPARE(p.picker()->count(), 2);
        QCOMPARE(p.picker()->itemText(0), QStringLiteral("#backend"));
        QCOMPARE(p.preview(),
                 SlackDayMessage::text(p.tasks.date(), {"Fixed the login", "<!channel> look at <#C0BACK>"}));
        QVERIFY(p.preview().endsWith("• &lt;!channel&gt; look at &lt;#C0BACK&gt;"));
        QCOMPARE(p.slack.count("chat.postMessage"), 0);

        p.choose("#standup");
        QTest::mouseClick(p.confirm(), Qt::LeftButton);
        QTRY_COMPARE(p.status(), QStringLiteral("Sent to #standup"));
        QCOMPARE(p.slack.posted, (QList<QPair<QString, QString>>{{"C0STAND", p.preview()}}));
        QVERIFY(!p.confirm()->isEnabled());
        QVERIFY(p.find<QLabel>("sendStatus")->text().contains("https://ledgerly-test.slack.com/archives/C0STAND/p"));

        QTest::keyClick(p.sendView(), Qt::Key_Escape);
        QVERIFY(!p.sendView()->isVisible());
        p.open();
        QCOMPARE(p.picker()->currentText(), QStringLiteral("#standup"));
        QCOMPARE(p.slack.count("chat.postMessage"), 1);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("line");
        QTest::newRow("archived") << "is_archived"
                                  << "That Slack channel is archived: pick another.";
        QTest::newRow("unknown") << "channel_not_found"
                                 << "Slack does not know that channel, or it is not visible to you: pick another.";
        QTest::newRow("not a member") << "not_in_channel"
                                      << "You are not a member of that Slack channel: join it in Slack, or pick "
                                         "another.";
        QTest::newRow("revoked") << "token_revoked"
                                 << "Slack no longer accepts Ledgerly's token (token_revoked): connect Slack again.";
        QTest::newRow("scope") << "missing_scope"
                               << "Slack's token lacks the scope chat:write: add it to your Slack app, then connect "
                                  "Slack again.";
    }
    // A refused send says why in one line and keeps the text for another try, which then goes out.
    void failures()
    {
        QFETCH(QString, error);
        QFETCH(QString, line);
        Popover p;
        QTRY_VERIFY(p.sendButton()->isEnabled());
        p.open();
        const QString shown = p.preview();
        p.slack.answers["chat.postMessage"] = HttpResponse::json(
            200, QStringLiteral(R"({"ok":false,"error":"%1","needed":"chat:write"})").arg(error).toUtf8());
        QTest::mouseClick(p.confirm(), Qt::LeftButton);
        QTRY_COMPARE(p.status(), line);
        QCOMPARE(p.preview(), shown);
        QVERIFY(p.slack.posted.isEmpty());
        QVERIFY(p.confirm()->isEnabled());

        p.slack.answers.remove("chat.postMessage");
        QTest::mouseClick(p.confirm(), Qt::LeftButton);
        QTRY_COMPARE(p.status(), QStringLiteral("Sent to #backend"));
        QCOMPARE(p.slack.posted, (QList<QPair<QString, QString>>{{"C0BACK", shown}}));
    }

    // A rate limit says when to try again; channels that cannot be listed say why.
    void slackRefusesToList()
    {
        Popover p;
        QTRY_VERIFY(p.sendButton()->isEnabled());
        HttpResponse limited = HttpResponse::json(429, R"({"ok":false,"error":"ratelimited"})");
        limited.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("20")));
        p.slack.answers["users.conversations"] = limited;
        QTest::mouseClick(p.sendButton(), Qt::LeftButton);
        QTRY_COMPARE(p.status(), QStringLiteral("Slack answered 429 Too Many Requests. Try again in 20 seconds."));
        QVERIFY(!p.confirm()->isEnabled());
    }
};

LEDGERLY_GUI_TEST_MAIN(SendDayTest)
#include "tst_send_day.moc"
