// Pulls through the task store while the service misbehaves, and while the user edits the rules.
#include "FakeHttpServer.h"
#include "HostileHttpServer.h"
#include "PullTesting.h"
#include "TestEnvironment.h"
#include "core/Clock.h"
#include "integrations/EventConfiguration.h"
#include "integrations/GithubIntegration.h"
#include "integrations/IntegrationStore.h"
#include "journal/AlertContext.h"
#include "journal/EntryContext.h"
#include "journal/EntryStore.h"
#include "journal/Task.h"
#include "journal/TaskList.h"
#include "journal/TaskStore.h"
#include "platform/oauth2/OAuth2Client.h"

#include <QJsonArray>
#include <QMutex>
#include <QNetworkReply>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <memory>

using namespace ledgerly;
using namespace ledgerly::test;

namespace {

const QString eventsPath = QStringLiteral("/users/octocat/events");
const QDate pulledDate(2026, 3, 5);
// The time-outs of the client in these tests: a stalled answer fails after 2 s, any answer after 3 s.
constexpr int TransferTimeoutMs = 2000;
constexpr int RequestDeadlineMs = 3000;

QJsonObject openedEvent(const QString& id, const QString& title)
{
    return QJsonObject{
        {"id", id},
        {"type", "PullRequestEvent"},
        {"created_at", internetMoment(pulledDate, QTime(12, 0))},
        {"payload",
         QJsonObject{{"action", "opened"}, {"pull_request", QJsonObject{{"id", id.toLongLong()}, {"title", title}}}}},
        {"repo", QJsonObject{{"name", "team/app"}}}};
}

// A GitHub on 127.0.0.1 that answers at the level of bytes: the user and the pages of events as they should
// be, but for the second page, which it answers as the test says.
void answerSecondPageWith(HostileHttpServer& github, const RawAnswer& pageAnswer)
{
    github.setHandler([pageAnswer](const HttpRequest& request) {
        const QString page = request.query.queryItemValue(QStringLiteral("page"));
        if (request.path == QLatin1String("/user"))
            return RawAnswer::http(200, R"({"name": "The Octocat", "id": 1, "login": "octocat"})");
        if (request.path == eventsPath && page == QLatin1String("1"))
            return RawAnswer::http(200, json(QJsonArray{openedEvent("1", "Made on page one")}));
        if (request.path == eventsPath && page == QLatin1String("2"))
            return pageAnswer;
        if (request.path == eventsPath)
            return RawAnswer::http(200, "[]");
        return RawAnswer::http(404, "{}");
    });
}

QStringList texts(const TaskList* list)
{
    QStringList result;
    for (const Task* task : list->items())
        result << task->text().value_or(QString());
    return result;
}

} // namespace

Q_DECLARE_METATYPE(ledgerly::test::RawAnswer)

class TestPullFaults final : public QObject
{
    Q_OBJECT

    const SystemClock m_clock;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<EntryStore> m_container;
    std::unique_ptr<AlertContext> m_alert;
    TestServices m_services;
    std::unique_ptr<IntegrationStore> m_integrations;
    std::unique_ptr<TaskStore> m_store;
    GithubIntegration* m_github = nullptr;

    // A task store showing the pulled day, pulling from GitHub at api.
    void start(const QUrl& api)
    {
        auto* github =
            new GithubIntegration(serviceInfo(QStringLiteral("GitHub"), api, m_services), m_services.services());
        github->client()->setTimeouts(TransferTimeoutMs, RequestDeadlineMs);
        m_github = github;
        m_integrations = std::make_unique<IntegrationStore>(QList<Integration*>{github});
        m_store =
            std::make_unique<TaskStore>(m_container->context(), m_integrations.get(), m_clock, DayKey(pulledDate));
        QObject::connect(m_store.get(), &TaskStore::pullFailed, m_alert.get(), &AlertContext::setMessage);
    }

    // Pulls and waits (bounded) for the pull to end.
    bool pullAndWait()
    {
        m_store->pull(true);
        if (!m_store->isPulling())
            return false;
        return QTest::qWaitFor([this] { return !m_store->isPulling(); }, 20'000);
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_container = std::make_unique<EntryStore>(QStringLiteral("Ledgerly"),
                                                   m_dir->filePath(QStringLiteral("Ledgerly.sqlite")));
        QVERIFY(m_container->load().isSuccess());
        m_alert = std::make_unique<AlertContext>();
    }
    void cleanup()
    {
        m_store.reset();
        m_integrations.reset();
        m_container.reset();
        m_alert.reset();
        m_dir.reset();
    }

    // Every way an answer can go wrong ends the pull with one readable line, and the entries of the pages that
    // did arrive are not added either.
    void badAnswers_data()
    {
        QTest::addColumn<RawAnswer>("answer");
        QTest::addColumn<QString>("message");
        using Then = RawAnswer::Then;
        const QByteArray page = json(QJsonArray{openedEvent("2", "Made on page two")});
        const QByteArray headers = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";

        QTest::newRow("truncated body") << RawAnswer{headers + "Content-Length: 5000\r\n\r\n" + page.left(40),
                                                     Then::Close}
                                        << "GitHub broke off its answer";
        QTest::newRow("reset mid-body") << RawAnswer{headers + "Content-Length: 5000\r\n\r\n" + page.left(40),
                                                     Then::Reset}
                                        << "GitHub";
        QTest::newRow("reset before the status line")
            << RawAnswer{{}, Then::Reset} << "Ledgerly could not reach GitHub";
        QTest::newRow("closed without a word") << RawAnswer{{}, Then::Close} << "Ledgerly could not reach GitHub";
        QTest::newRow("not HTTP") << RawAnswer{"SSH-2.0-OpenSSH\r\n", Then::Close} << "Ledgerly could not reach GitHub";
        QTest::newRow("wrong JSON types") << RawAnswer::http(200, R"([{"id": 2, "type": [], "payload": "x"}])")
                                          << "GitHub's answer could not be read";
        QTest::newRow("an object, not a list")
            << RawAnswer::http(200, R"({"message": "API rate limit exceeded"})") << "GitHub's answer could not be read";
        QTest::newRow("HTML") << RawAnswer::http(200, "<html><body>Unicorn!</body></html>")
                              << "GitHub's answer could not be read";
        QTest::newRow("huge, announced") << RawAnswer{headers + "Content-Length: 9437184\r\n\r\n[", Then::Stall}
                                         << "GitHub sent an answer larger than 8 MiB, which Ledgerly does not read.";
        QTest::newRow("huge, not announced")
            << RawAnswer{headers + "Connection: close\r\n\r\n[" + QByteArray(9 * 1024 * 1024, ' '), Then::Close}
            << "GitHub sent an answer larger than 8 MiB, which Ledgerly does not read.";
        QTest::newRow("no answer") << RawAnswer{{}, Then::Stall}
                                   << "GitHub did not answer within 2 seconds. Check your connection and try again.";
        QTest::newRow("stalls mid-body")
            << RawAnswer{headers + "Content-Length: 5000\r\n\r\n" + page.left(40), Then::Stall}
            << "GitHub did not answer within 2 seconds. Check your connection and try again.";
        QTest::newRow("trickles")
            << RawAnswer{headers + "Content-Length: 5000\r\n\r\n[", Then::Trickle}
            << "GitHub took longer than 3 seconds to answer. Check your connection and try again.";
        QTest::newRow("429, Retry-After in seconds")
            << RawAnswer::http(429, "{}", "Retry-After: 120\r\n")
            << "GitHub answered 429 Too Many Requests. Try again in 2 minutes.";
        QTest::newRow("429, Retry-After soon") << RawAnswer::http(429, "{}", "Retry-After: 30\r\n")
                                               << "GitHub answered 429 Too Many Requests. Try again in 30 seconds.";
        QTest::newRow("429, no Retry-After")
            << RawAnswer::http(429, "{}") << "GitHub answered 429 Too Many Requests. Wait a while, then pull again.";
        QTest::newRow("429, Retry-After unreadable")
            << RawAnswer::http(429, "{}", "Retry-After: soon\r\n")
            << "GitHub answered 429 Too Many Requests. Wait a while, then pull again.";
        const QByteArray inHalfAnHour = QDateTime::currentDateTimeUtc()
                                            .addSecs(30 * 60 + 30)
                                            .toString(QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"))
                                            .toLatin1();
        QTest::newRow("503, Retry-After a date") << RawAnswer::http(503, "{}", "Retry-After: " + inHalfAnHour + "\r\n")
                                                 << "GitHub answered 503 Service Unavailable. Try again in 31 minutes.";
        // Two minutes after the moment the pull reads the answer at: the services' clock, which stands still.
        const QByteArray resetInTwoMinutes =
            QByteArray::number(m_services.clock.currentDateTime().toSecsSinceEpoch() + 120);
        QTest::newRow("403, rate limit used up")
            << RawAnswer::http(403, R"({"message": "API rate limit exceeded"})",
                               "X-RateLimit-Remaining: 0\r\nX-RateLimit-Reset: " + resetInTwoMinutes + "\r\n")
            << "GitHub answered 403 Forbidden: its rate limit is used up. Try again in 2 minutes.";
        QTest::newRow("403, rate limit used up, no reset")
            << RawAnswer::http(403, "{}", "X-RateLimit-Remaining: 0\r\n")
            << "GitHub answered 403 Forbidden: its rate limit is used up. Wait a while, then pull again.";
        QTest::newRow("500") << RawAnswer::http(500, "{}")
                             << "GitHub answered 500 Internal Server Error. Try again later.";
        QTest::newRow("redirect loop") << RawAnswer::http(302, {}, "Location: /users/octocat/events?page=2\r\n")
                                       << "GitHub redirected the request too many times.";
        QTest::newRow("redirect to another scheme")
            << RawAnswer::http(302, {}, "Location: ftp://127.0.0.1/x\r\n")
            << "GitHub redirected the request to an address Ledgerly does not follow.";
    }
    void badAnswers()
    {
        QFETCH(RawAnswer, answer);
        QFETCH(QString, message);
        HostileHttpServer github;
        answerSecondPageWith(github, answer);
        start(github.url());

        QVERIFY(pullAndWait());
        QVERIFY(m_alert->message());
        const QString alert = *m_alert->message();
        QVERIFY2(alert.startsWith(message), qPrintable(alert));
        QVERIFY2(!alert.contains(QLatin1Char('\n')), qPrintable(alert));
        QVERIFY(m_store->taskList()->items().isEmpty());
        QVERIFY(!m_container->context()->hasChanges());
    }

    // One pull request deleted, another out of reach: the rest of the day becomes entries, and the alert names
    // both in one line.
    void unreadablePullRequests()
    {
        FakeHttpServer api;
        api.setHandler([&api](const HttpRequest& request) {
            if (request.path == QLatin1String("/user"))
                return HttpResponse::json(200, R"({"name": "The Octocat", "id": 1, "login": "octocat"})");
            if (request.path == QLatin1String("/repos/team/app/pulls/12"))
                return HttpResponse::json(404, R"({"message": "Not Found"})");
            if (request.path == QLatin1String("/repos/team/secret/pulls/3"))
                return HttpResponse::json(403, R"({"message": "Resource not accessible"})");
            if (request.path == QLatin1String("/repos/team/app/pulls/14"))
                return HttpResponse::json(200, R"({"id": 14, "title": "Still here"})");
            if (request.query.queryItemValue(QStringLiteral("page")) != QLatin1String("1"))
                return HttpResponse::json(200, "[]");
            QJsonArray events{openedEvent("1", "Made on page one")};
            for (const char* pull : {"team/app/pulls/12", "team/secret/pulls/3", "team/app/pulls/14"}) {
                QJsonObject event = openedEvent(QString::number(events.size() + 1), {});
                event["payload"] = QJsonObject{
                    {"action", "opened"},
                    {"pull_request",
                     QJsonObject{{"id", events.size() + 1},
                                 {"url", api.url(QStringLiteral("/repos/") + QLatin1String(pull)).toString()}}}};
                events.append(event);
            }
            return HttpResponse::json(200, json(events));
        });
        start(api.url());

        QVERIFY(pullAndWait());
        QTRY_COMPARE(m_store->taskList()->items().size(), 2);
        QCOMPARE(texts(m_store->taskList()), (QStringList{"Opened Made on page one", "Opened Still here"}));
        QCOMPARE(m_alert->message(),
                 std::optional<QString>(QStringLiteral("GitHub: team/app#12 could not be read: 404 Not Found; "
                                                       "team/secret#3 could not be read: 403 Forbidden")));
    }

    // A redirect to another host: the token stays home and the pull goes on without it.
    void redirectToAnotherHost()
    {
        FakeHttpServer home;
        FakeHttpServer elsewhere;
        home.setHandler([&elsewhere](const HttpRequest& request) {
            if (request.path == QLatin1String("/user"))
                return HttpResponse::json(200, R"({"name": "The Octocat", "id": 1, "login": "octocat"})");
            return HttpResponse::redirect(elsewhere.url(QStringLiteral("/moved")));
        });
        elsewhere.setHandler([](const HttpRequest&) {
            return HttpResponse::json(200, json(QJsonArray{openedEvent("7", "Found elsewhere")}));
        });
        start(home.url());

        QVERIFY(pullAndWait());
        QCOMPARE(elsewhere.count(QStringLiteral("/moved")), 10);
        for (const HttpRequest& request : elsewhere.requests())
            QVERIFY(request.header("authorization").isEmpty());
        QCOMPARE(home.requests().first().header("authorization"), QByteArray("Bearer token-GitHub"));
        QVERIFY(!m_alert->message());
        QCOMPARE(texts(m_store->taskList()), QStringList{"Opened Found elsewhere"});
    }

    // A rule that backtracks without end stops at the time limit: the pull ends with that line, adds nothing.
    void runawayRuleDuringAPull()
    {
        FakeHttpServer api;
        api.setHandler([](const HttpRequest& request) {
            if (request.path == QLatin1String("/user"))
                return HttpResponse::json(200, R"({"name": "The Octocat", "id": 1, "login": "octocat"})");
            if (request.query.queryItemValue(QStringLiteral("page")) != QLatin1String("1"))
                return HttpResponse::json(200, "[]");
            return HttpResponse::json(
                200, json(QJsonArray{openedEvent("1", "Fine"), openedEvent("2", QString(40, u'a') + u'!')}));
        });
        start(api.url());
        m_github->openedPR().setPattern(QStringLiteral("(?<title>(a+)+$)|(?<other>Fine)"));
        m_github->openedPR().setTemplateText(QStringLiteral("Opened $title$other"));

        QVERIFY(pullAndWait());
        QVERIFY(m_alert->message());
        QVERIFY2(m_alert->message()->startsWith(QStringLiteral("The pattern ")), qPrintable(*m_alert->message()));
        QVERIFY2(m_alert->message()->contains(QStringLiteral("took too long")), qPrintable(*m_alert->message()));
        QVERIFY(!m_alert->message()->contains(QLatin1Char('\n')));
        QVERIFY(m_store->taskList()->items().isEmpty());
    }

    // The integration goes while GitHub's answer waits for a worker to take it: the steps after the answer
    // must not run on the freed integration (the sanitizers watch), and the pull ends as cancelled without
    // asking for anything more.
    void integrationGoesWhileAnAnswerWaitsForAWorker()
    {
        FakeHttpServer api;
        api.setHandler([](const HttpRequest& request) {
            if (request.path == QLatin1String("/user"))
                return HttpResponse::json(200, R"({"name": "The Octocat", "id": 1, "login": "octocat"})");
            return HttpResponse::json(200, "[]");
        });
        TestServices services;
        auto github = std::make_unique<GithubIntegration>(serviceInfo(QStringLiteral("GitHub"), api.url(), services),
                                                          services.services());

        // Every worker busy, so that the answer's next step waits in the pool's queue.
        QThreadPool* pool = QThreadPool::globalInstance();
        const int workers = pool->maxThreadCount();
        QSemaphore busy;
        QSemaphore release;
        for (int i = 0; i < workers; ++i) {
            pool->start([&busy, &release] {
                busy.release();
                release.acquire();
            });
        }
        QVERIFY(busy.tryAcquire(workers, 10'000));

        struct Outcome
        {
            QMutex mutex;
            std::optional<Result<QList<EventData>>> result;
        };
        auto outcome = std::make_shared<Outcome>();
        github->pullEvents(DayKey(pulledDate)).observe([outcome](Result<QList<EventData>> result) {
            QMutexLocker lock(&outcome->mutex);
            outcome->result = std::move(result);
        });
        // The answer has come and its reply is gone: the client has handed it to the (busy) pool.
        QTRY_COMPARE(api.count(QStringLiteral("/user")), 1);
        QTRY_VERIFY(services.network.findChildren<QNetworkReply*>().isEmpty());

        github.reset();
        release.release(workers);
        QTRY_VERIFY([&] {
            QMutexLocker lock(&outcome->mutex);
            return outcome->result.has_value();
        }());
        QVERIFY(outcome->result->isFailure());
        QVERIFY2(CancellationToken::isCancelledError(outcome->result->error()),
                 qPrintable(outcome->result->error().message()));
        QCOMPARE(api.requests().size(), 1);
    }

    // The user edits the rules on the GUI thread while pulls apply them on the answers' threads (run under
    // ThreadSanitizer too). Every entry comes from one whole version of a rule.
    void ruleEditsWhilePulling()
    {
        FakeHttpServer api;
        api.setHandler([](const HttpRequest& request) {
            if (request.path == QLatin1String("/user"))
                return HttpResponse::json(200, R"({"name": "The Octocat", "id": 1, "login": "octocat"})");
            const QString page = request.query.queryItemValue(QStringLiteral("page"));
            QJsonArray events;
            for (int i = 0; i < 20; ++i)
                events.append(
                    openedEvent(page + QString::number(100 + i), QStringLiteral("Change %1.%2").arg(page).arg(i)));
            return HttpResponse::json(200, json(events));
        });
        start(api.url());

        EventConfiguration& opened = m_github->openedPR();
        int edits = 0;
        QTimer editing;
        connect(&editing, &QTimer::timeout, this, [&] {
            ++edits;
            if (edits % 3 == 0)
                opened.setRule(QStringLiteral("(?<title>.*)"), QStringLiteral("Opened $title"));
            else if (edits % 3 == 1)
                opened.setPattern(QStringLiteral("Change (?<title>.*)"));
            else
                opened.setRule(QStringLiteral("(?<title>Change.*)"), QStringLiteral("Began $title"));
            m_github->pushedCommit().setTemplateText(edits % 2 ? QStringLiteral("A") : QStringLiteral("B"));
        });
        editing.start(0);
        for (int round = 0; round < 4; ++round) {
            m_store->pull(true);
            QVERIFY(QTest::qWaitFor([this] { return !m_store->isPulling(); }, 20'000));
        }
        editing.stop();
        QVERIFY(edits > 0);
        QVERIFY(!m_store->taskList()->items().isEmpty());
        static const QRegularExpression whole(QStringLiteral("^(Opened (Change )?|Began Change )\\d+\\.\\d+$"));
        for (const QString& text : texts(m_store->taskList()))
            QVERIFY2(whole.match(text).hasMatch(), qPrintable(text));
        QVERIFY2(!m_alert->message() || m_alert->message()->isEmpty(),
                 qPrintable(m_alert->message().value_or(QString())));
    }
};

LEDGERLY_TEST_MAIN(TestPullFaults)
#include "tst_pull_faults.moc"
