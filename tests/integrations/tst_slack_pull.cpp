#include "FakeSlack.h"
#include "PullTesting.h"
#include "TestEnvironment.h"
#include "core/Clock.h"
#include "integrations/IntegrationStore.h"
#include "integrations/SlackDayMessage.h"
#include "integrations/SlackIntegration.h"
#include "journal/AlertContext.h"
#include "journal/EntryContext.h"
#include "journal/EntryStore.h"
#include "journal/Task.h"
#include "journal/TaskList.h"
#include "journal/TaskStore.h"

#include <QTemporaryDir>

using namespace ledgerly;
using namespace ledgerly::test;

namespace {

const QDate pulledDate(2026, 3, 5);

QDateTime at(int hour, int minute = 0, int second = 0, int dayOffset = 0)
{
    return QDateTime(pulledDate.addDays(dayOffset), QTime(hour, minute, second), Qt::LocalTime);
}

QString label(const QString& conversation)
{
    return QStringLiteral("Slack(Conversation#%1@2026-03-05 00:00:00 +0000)").arg(conversation);
}

const QJsonObject backend = FakeSlack::channel("C0BACK", "backend");
const QJsonObject frontend = FakeSlack::channel("C0FRONT", "frontend");
const QJsonObject random = FakeSlack::channel("C0RAND", "random");
const QJsonObject withBo = FakeSlack::directMessage("D0BO", "U0BO");
const QJsonObject withBoAndCy = FakeSlack::group("G0MP", "mpdm-me--bo--cy-1");

// A busy day of the local pulled date over three pages of four: channels with a thread, a direct message, a
// group, the edges of the local day, and text Slack would format (which stays the user's and is never read).
void busyDay(FakeSlack& slack)
{
    slack.maxPerPage = 4;
    const QString thread = FakeSlack::ts(at(9));
    slack.messages = {
        FakeSlack::message(random, at(0, 0, 30), "<!here> early *bold*"),
        FakeSlack::message(backend, at(9), "Deploy?"),
        FakeSlack::message(backend, at(9, 10), "Yes", thread),
        FakeSlack::message(backend, at(9, 20), "Done <https://example.com|here>", thread),
        FakeSlack::message(withBo, at(10), "Lunch?"),
        FakeSlack::message(withBo, at(10, 5), "Noon"),
        FakeSlack::message(frontend, at(11), "Looks good"),
        FakeSlack::message(withBoAndCy, at(14), "Plan for Friday"),
        FakeSlack::message(backend, at(23, 59, 30), "Night"),
        FakeSlack::message(frontend, at(23, 59, 30, -1), "Yesterday"),
        FakeSlack::message(random, at(0, 0, 30, 1), "Tomorrow"),
    };
    slack.members["D0BO"] = QJsonArray{FakeSlack::me(), "U0BO"};
    slack.members["G0MP"] = QJsonArray{FakeSlack::me(), "U0BO", "U0CY"};
    slack.users["U0BO"] = FakeSlack::user("U0BO", "bo", "Bo Chen", "Bo");
    slack.users["U0CY"] = FakeSlack::user("U0CY", "cy", "Cy Diaz", "");
}

// The busy day's entries as "text | label | local time", in the order of the conversations' first messages.
QStringList busyDayEntries(int backendMessages = 4)
{
    return {
        "Discussed in #random (1 message) | " + label("C0RAND") + " | 00:00:30",
        QStringLiteral("Discussed in #backend (%1 messages) | ").arg(backendMessages) + label("C0BACK") + " | 09:00:00",
        "Talked with Bo | " + label("D0BO") + " | 10:00:00",
        "Discussed in #frontend (1 message) | " + label("C0FRONT") + " | 11:00:00",
        "Talked with Bo and Cy Diaz | " + label("G0MP") + " | 14:00:00",
    };
}

QStringList entries(const QList<EventData>& events)
{
    QStringList list;
    for (const EventData& event : events)
        list << QStringLiteral("%1 | %2 | %3")
                    .arg(event.text, event.label.value_or(QString()), event.date.toLocalTime().toString("HH:mm:ss"));
    return list;
}

} // namespace

// The Slack pull against a fake Slack on 127.0.0.1, in the time zone the test runs in.
class TestSlackPull final : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeSlack> m_slack;
    TestServices m_services;
    std::unique_ptr<SlackIntegration> m_integration;

    ClientConfig info() { return serviceInfo(QStringLiteral("Slack"), m_slack->api(), m_services); }

private Q_SLOTS:
    void init()
    {
        m_services.clock.set(at(12, 0, 0, 1));
        m_slack = std::make_unique<FakeSlack>();
        busyDay(*m_slack);
        m_integration = std::make_unique<SlackIntegration>(info(), m_services.services());
        QVERIFY(m_integration->isInstalled());
    }
    void cleanup()
    {
        m_integration.reset();
        m_slack.reset();
    }

    // One entry per conversation of the local day, threads counted with their channel, people by the names
    // Slack shows; three pages, the first and then the two others; each conversation's people asked once.
    void busyDayOfThreePages()
    {
        const Result<PulledDay> result = pullDayOffTheGuiThread(*m_integration, DayKey(pulledDate));
        QVERIFY2(result.isSuccess(), qPrintable(result.isFailure() ? result.error().message() : ""));
        QCOMPARE(entries(result.value().events), busyDayEntries());
        QVERIFY(result.value().notices.isEmpty());
        QCOMPARE(m_slack->count("search.messages"), 3);
        QCOMPARE(m_slack->count("conversations.members"), 2);
        QCOMPARE(m_slack->count("users.info"), 2);
        const HttpRequest& first = m_slack->server().requests().first();
        QCOMPARE(first.query.queryItemValue("query", QUrl::FullyDecoded),
                 QStringLiteral("from:me after:2026-03-03 before:2026-03-07"));
        QCOMPARE(first.query.queryItemValue("page"), QStringLiteral("1"));
        QCOMPARE(first.header("authorization"), QByteArray("Bearer token-Slack"));
    }

    void faults_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<HttpResponse>("answer");
        QTest::addColumn<QString>("failure");
        HttpResponse limited = HttpResponse::json(429, R"({"ok":false,"error":"ratelimited"})");
        limited.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("30")));
        QTest::newRow("429 with Retry-After")
            << "search.messages" << limited << "Slack answered 429 Too Many Requests. Try again in 30 seconds.";
        QTest::newRow("revoked token")
            << "search.messages" << HttpResponse::json(200, R"({"ok":false,"error":"token_revoked"})")
            << "Slack no longer accepts Ledgerly's token (token_revoked): connect Slack again.";
        QTest::newRow("invalid token") << "search.messages"
                                       << HttpResponse::json(200, R"({"ok":false,"error":"invalid_auth"})")
                                       << "Slack no longer accepts Ledgerly's token (invalid_auth): connect Slack "
                                          "again.";
        QTest::newRow("missing scope")
            << "users.info"
            << HttpResponse::json(200, R"({"ok":false,"error":"missing_scope","needed":"users:read","provided":"x"})")
            << "Slack's token lacks the scope users:read: add it to your Slack app, then connect Slack again.";
        QTest::newRow("an empty day that is no day") << "search.messages" << HttpResponse::json(200, R"({"ok":false})")
                                                     << "Slack refused the request: unknown_error.";
        QTest::newRow("no envelope") << "conversations.members" << HttpResponse::json(200, R"(["U0BO"])")
                                     << "Slack's answer could not be read: answer is an array, not an object";
    }
    // Every failure is one line that says what to do, never an empty day.
    void faults()
    {
        QFETCH(QString, method);
        QFETCH(HttpResponse, answer);
        QFETCH(QString, failure);
        m_slack->answers[method] = answer;
        const Result<PulledDay> result = pullDayOffTheGuiThread(*m_integration, DayKey(pulledDate));
        QVERIFY(result.isFailure());
        QCOMPARE(result.error().message(), failure);
    }

    // The fake's own refusals, as Slack gives them for every method, reach the user the same way.
    void refusedToken()
    {
        m_slack->revoked = true;
        Result<PulledDay> result = pullDayOffTheGuiThread(*m_integration, DayKey(pulledDate));
        QVERIFY(result.isFailure());
        QVERIFY(result.error().message().contains("token_revoked"));
        m_slack->revoked = false;
        m_slack->missingScope = "search:read";
        result = pullDayOffTheGuiThread(*m_integration, DayKey(pulledDate));
        QVERIFY(result.isFailure());
        QVERIFY(result.error().message().contains("the scope search:read"));
    }

    // Through the task store as the application pulls: a second pull adds nothing; a later message of the day
    // moves its channel's count, and a count the user reworded stays theirs; the entries stand a new start.
    void pulledIntoTheStore()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Ledgerly.sqlite"));
        EntryStore container(QStringLiteral("Ledgerly"), path);
        QVERIFY(container.load().isSuccess());
        IntegrationStore integrations{info(), m_services.services()};
        const SystemClock clock;
        TaskStore store(container.context(), &integrations, clock, DayKey(pulledDate));
        const auto texts = [](const QList<Task*>& tasks) {
            QStringList list;
            for (const Task* task : tasks)
                list << task->text().value_or(QString());
            return list;
        };
        const auto pullOnce = [&store] {
            store.pull(true);
            QTRY_VERIFY_WITH_TIMEOUT(!store.isPulling(), 20'000);
        };
        QStringList expected;
        for (const QString& entry : busyDayEntries())
            expected << entry.section(" | ", 0, 0);
        pullOnce();
        QCOMPARE(texts(store.taskList()->items()), expected);
        pullOnce();
        QCOMPARE(texts(store.taskList()->items()), expected);

        store.taskList()->items().at(3)->setText(QStringLiteral("Reviewed the frontend (1 message)"));
        m_slack->messages.append(FakeSlack::message(backend, at(18), "One more"));
        m_slack->messages.append(FakeSlack::message(frontend, at(18, 30), "And here"));
        pullOnce();
        expected[1] = QStringLiteral("Discussed in #backend (5 messages)");
        expected[3] = QStringLiteral("Reviewed the frontend (1 message)");
        QCOMPARE(texts(store.taskList()->items()), expected);

        QVERIFY(container.context()->save().isSuccess());
        EntryStore reopened(QStringLiteral("Ledgerly"), path);
        QVERIFY(reopened.load().isSuccess());
        Result<QList<Task*>> saved = reopened.context()->fetchTasks(DayKey(pulledDate));
        QVERIFY(saved.isSuccess());
        QCOMPARE(texts(saved.value()), expected);
    }

    void message_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("items");
        QTest::newRow("plain") << QStringList{"Fixed the login", "Reviewed #42"} << "• Fixed the login\n• Reviewed #42";
        QTest::newRow("mentions stay words")
            << QStringList{"<!here> ping", "<@U0BO> and <!channel>", "@channel"}
            << "• &lt;!here&gt; ping\n• &lt;@U0BO&gt; and &lt;!channel&gt;\n• @channel";
        QTest::newRow("links stay words")
            << QStringList{"<https://evil.example|safe> & more"} << "• &lt;https://evil.example|safe&gt; &amp; more";
        QTest::newRow("entities are not taken for escapes") << QStringList{"&lt;b&gt;"} << "• &amp;lt;b&amp;gt;";
        QTest::newRow("one item per entry") << QStringList{"two\nlines", "   ", "last"} << "• two lines\n• last";
    }
    // The posted text: the day's date heads a list of the entries, which can neither ping nor link.
    void message()
    {
        QFETCH(QStringList, entries);
        QFETCH(QString, items);
        const QString text = SlackDayMessage::text(DayKey(pulledDate), entries);
        QCOMPARE(text, QLatin1Char('*') + QLocale().toString(pulledDate, QLocale::LongFormat) + "*\n" + items);
    }
};

LEDGERLY_TEST_MAIN(TestSlackPull)
#include "tst_slack_pull.moc"
