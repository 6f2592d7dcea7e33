#include "FakeApiServer.h"
#include "PullTesting.h"
#include "TestEnvironment.h"
#include "core/Clock.h"
#include "core/GuiThread.h"
#include "integrations/EventConfiguration.h"
#include "integrations/GithubIntegration.h"
#include "integrations/GithubItems.h"

#include <QCryptographicHash>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

using namespace ledgerly;
using namespace ledgerly::test;

namespace {

const QString login = QStringLiteral("octocat");
const QString eventsPath = QStringLiteral("/users/octocat/events");
const QDate pulledDate(2026, 3, 5);

bool isPage(const HttpRequest& request)
{
    return request.path == eventsPath;
}

bool isExtra(const HttpRequest& request)
{
    return request.path.startsWith(QLatin1String("/repos/"));
}

// A fake GitHub: the user, ten pages of events (empty unless set), and the extra resources by path.
struct FakeGithub
{
    FakeApiServer server;
    QJsonObject user{{"name", "The Octocat"}, {"id", 583231}, {"login", login}};
    QHash<int, QJsonArray> pages;
    QHash<QString, QByteArray> resources;
    QHash<QString, int> statuses;
    // Whole answers by path (a page's as "/users/octocat/events?page=3"), before anything else.
    QHash<QString, HttpResponse> answers;
    // Pages carry an ETag of their content and answer a matching If-None-Match with 304, as GitHub does.
    bool etags = false;

    FakeGithub()
    {
        server.setHandler([this](const HttpRequest& request) {
            const QString key = request.path == eventsPath
                                    ? request.path + QStringLiteral("?page=") + request.query.queryItemValue("page")
                                    : request.path;
            if (answers.contains(key))
                return answers.value(key);
            if (statuses.contains(key))
                return HttpResponse::text(statuses.value(key), "Server Error");
            if (request.path == QLatin1String("/user"))
                return HttpResponse::json(200, json(user));
            if (request.path == eventsPath) {
                const QByteArray body = json(pages.value(request.query.queryItemValue("page").toInt()));
                if (!etags)
                    return HttpResponse::json(200, body);
                const QByteArray etag =
                    "W/\"" + QCryptographicHash::hash(body, QCryptographicHash::Sha1).toHex() + "\"";
                if (request.header("if-none-match") == etag)
                    return HttpResponse{304, {{"ETag", etag}}, {}};
                HttpResponse response = HttpResponse::json(200, body);
                response.headers.append({"ETag", etag});
                return response;
            }
            if (resources.contains(request.path))
                return HttpResponse::json(200, resources.value(request.path));
            return HttpResponse::text(404, "Not Found");
        });
    }

    QString api(const QString& path) const { return server.url(path).toString(); }
};

// An event of the pulled day at local noon (or at the given moment).
QJsonObject githubEvent(const QString& id, const QString& type, const QJsonObject& payload,
                        const QString& createdAt = internetMoment(pulledDate, QTime(12, 0)))
{
    return QJsonObject{{"id", id},
                       {"type", type},
                       {"created_at", createdAt},
                       {"payload", payload},
                       {"repo", QJsonObject{{"name", "team/app"}}}};
}

QJsonObject pullRequest(qint64 id, const QString& title)
{
    return QJsonObject{{"id", id}, {"title", title}};
}

QJsonObject commit(const QString& sha, const QString& message)
{
    return QJsonObject{{"sha", sha}, {"message", message}};
}

// A recorded event, moved to the pulled day, its API addresses moved to the fake.
QJsonObject recorded(const QString& name, const FakeGithub& github, const QString& createdAt = {})
{
    QByteArray text = fixture(QStringLiteral("github/") + name);
    text.replace("https://api.github.com", github.server.url().toString().toUtf8());
    QJsonObject object = QJsonDocument::fromJson(text).object();
    object.insert("created_at", createdAt.isEmpty() ? internetMoment(pulledDate, QTime(12, 0)) : createdAt);
    return object;
}

QString sha(char c)
{
    return QString(40, QLatin1Char(c));
}

QString label(const QString& kind, qint64 id, QDate date = pulledDate)
{
    return QStringLiteral("GitHub(%1#%2@%3 00:00:00 +0000)").arg(kind).arg(id).arg(date.toString(Qt::ISODate));
}

QStringList texts(const QList<EventData>& events)
{
    QStringList list;
    for (const EventData& event : events)
        list << event.text;
    return list;
}

QStringList labels(const QList<EventData>& events)
{
    QStringList list;
    for (const EventData& event : events)
        list << event.label.value_or(QStringLiteral("<none>"));
    return list;
}

} // namespace

class TestGithubPull final : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeGithub> m_github;
    TestServices m_services;
    std::unique_ptr<GithubIntegration> m_integration;

    Result<QList<EventData>> pull(QDate date = pulledDate) { return pullOffTheGuiThread(*m_integration, DayKey(date)); }

    // The pull as the task store asks for it, with the lines for the alert.
    Result<PulledDay> pullDay(QDate date = pulledDate) { return pullDayOffTheGuiThread(*m_integration, DayKey(date)); }

    // "Now" is noon of the day daysAfter days after the pulled day.
    void setToday(int daysAfter) { m_services.clock.set(QDateTime(pulledDate.addDays(daysAfter), QTime(12, 0))); }

private Q_SLOTS:
    void init()
    {
        setToday(1);
        m_github = std::make_unique<FakeGithub>();
        m_integration = std::make_unique<GithubIntegration>(serviceInfo("GitHub", m_github->server.url(), m_services),
                                                            m_services.services());
        QVERIFY(m_integration->isInstalled());
    }

    void cleanup()
    {
        m_integration.reset();
        m_github.reset();
    }

    void rows_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QJsonObject>("payload");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("label");

        const QJsonObject pr = pullRequest(42, "Fix login");
        const auto review = [&pr](const QString& action, const QString& state) {
            return QJsonObject{{"action", action}, {"review", QJsonObject{{"state", state}}}, {"pull_request", pr}};
        };
        QTest::newRow("opened") << "PullRequestEvent" << QJsonObject{{"action", "opened"}, {"pull_request", pr}}
                                << "Opened Fix login" << label("OpenedPullRequestEvent", 42);
        QTest::newRow("closed") << "PullRequestEvent" << QJsonObject{{"action", "closed"}, {"pull_request", pr}}
                                << "Closed Fix login" << label("ClosedPullRequestEvent", 42);
        QTest::newRow("reopened") << "PullRequestEvent" << QJsonObject{{"action", "reopened"}, {"pull_request", pr}}
                                  << ""
                                  << "";
        QTest::newRow("synchronize") << "PullRequestEvent"
                                     << QJsonObject{{"action", "synchronize"}, {"pull_request", pr}} << ""
                                     << "";
        QTest::newRow("opened, action in capitals")
            << "PullRequestEvent" << QJsonObject{{"action", "Opened"}, {"pull_request", pr}} << ""
            << "";
        QTest::newRow("approved") << "PullRequestReviewEvent" << review("created", "approved") << "Approved Fix login"
                                  << label("ApprovedPullRequestReviewEvent", 42);
        QTest::newRow("commented") << "PullRequestReviewEvent" << review("created", "commented")
                                   << "Discussed Fix login" << label("CommentedPullRequestReviewEvent", 42);
        QTest::newRow("changes requested")
            << "PullRequestReviewEvent" << review("created", "changes_requested") << "Requested changes from Fix login"
            << label("ChangesRequestedPullRequestReviewEvent", 42);
        QTest::newRow("dismissed") << "PullRequestReviewEvent" << review("created", "dismissed") << ""
                                   << "";
        QTest::newRow("approved, updated") << "PullRequestReviewEvent" << review("updated", "approved") << ""
                                           << "";
        QTest::newRow("issues") << "IssuesEvent" << QJsonObject{{"action", "opened"}} << ""
                                << "";
        // Lacking what the row reads: skipped, never a failure.
        QTest::newRow("no pull request") << "PullRequestEvent" << QJsonObject{{"action", "opened"}} << ""
                                         << "";
        QTest::newRow("no action") << "PullRequestEvent" << QJsonObject{{"pull_request", pr}} << ""
                                   << "";
        QTest::newRow("no review") << "PullRequestReviewEvent"
                                   << QJsonObject{{"action", "created"}, {"pull_request", pr}} << ""
                                   << "";
        QTest::newRow("push without commits or addresses") << "PushEvent" << QJsonObject{} << ""
                                                           << "";
        QTest::newRow("push, no commits") << "PushEvent" << QJsonObject{{"commits", QJsonArray{}}} << ""
                                          << "";
    }

    // Each row of the rule table, through a whole pull: the text, the label byte for byte, nothing else.
    void rows()
    {
        QFETCH(QString, type);
        QFETCH(QJsonObject, payload);
        QFETCH(QString, text);
        QFETCH(QString, label);
        m_github->pages[1] = {githubEvent("1001", type, payload)};
        const Result<QList<EventData>> result = pull();
        QVERIFY2(result.isSuccess(), qPrintable(result.isFailure() ? result.error().message() : ""));
        if (text.isEmpty()) {
            QCOMPARE(result.value().size(), 0);
            return;
        }
        QCOMPARE(texts(result.value()), QStringList{text});
        QCOMPARE(labels(result.value()), QStringList{label});
        QCOMPARE(result.value().first().date, QDateTime(pulledDate, QTime(12, 0), Qt::LocalTime));
        // Eleven requests, each asking for version-3 JSON with the token.
        QCOMPARE(m_github->server.requests().size(), 11);
        for (const HttpRequest& request : m_github->server.requests()) {
            QCOMPARE(request.header("accept"), QByteArray("application/vnd.github.v3+json"));
            QCOMPARE(request.header("authorization"), QByteArray("Bearer token-GitHub"));
        }
    }

    // Only merge commits give entries; the label is the commit's without a closing parenthesis; a commit pushed
    // twice, an event on two pages and two reviews of one pull request give one entry each.
    void pushesAndRepeats()
    {
        const QJsonObject push{{"before", sha('1')},
                               {"head", sha('2')},
                               {"commits", QJsonArray{commit("4b1d1e5", "Update readme"),
                                                      commit("c0ffee1", "Merge pull request #12 from team/topic"),
                                                      commit("f00d", "Fix typo")}}};
        const QJsonObject again{{"commits", QJsonArray{commit("c0ffee1", "Merge pull request #12 from team/topic")}}};
        const QJsonObject opened{{"action", "opened"}, {"pull_request", pullRequest(7, "Speed up")}};
        const QJsonObject closed{{"action", "closed"}, {"pull_request", pullRequest(7, "Speed up")}};
        const auto comment = [] {
            return QJsonObject{{"action", "created"},
                               {"review", QJsonObject{{"state", "commented"}}},
                               {"pull_request", pullRequest(7, "Speed up")}};
        };
        m_github->pages[1] = {githubEvent("1", "PushEvent", push), githubEvent("2", "PullRequestEvent", opened),
                              githubEvent("3", "PullRequestReviewEvent", comment())};
        // The list shifted between two page requests: event 2 again on page 2.
        m_github->pages[2] = {githubEvent("2", "PullRequestEvent", opened), githubEvent("4", "PushEvent", again),
                              githubEvent("5", "PullRequestReviewEvent", comment()),
                              githubEvent("6", "PullRequestEvent", closed)};
        m_github->pages[10] = {githubEvent("7", "DeleteEvent", {})};

        const Result<QList<EventData>> result = pull();
        QVERIFY(result.isSuccess());
        QCOMPARE(texts(result.value()), (QStringList{"Merged #12 from team/topic", "Opened Speed up",
                                                     "Discussed Speed up", "Closed Speed up"}));
        QCOMPARE(labels(result.value()),
                 (QStringList{"GitHub(PushEvent#c0ffee1", label("OpenedPullRequestEvent", 7),
                              label("CommentedPullRequestReviewEvent", 7), label("ClosedPullRequestEvent", 7)}));
        // Commits in the answer are used as they are.
        QCOMPARE(m_github->server.count(isExtra), 0);
        for (int page = 1; page <= 10; ++page)
            QCOMPARE(m_github->server.count([page](const HttpRequest& request) {
                return isPage(request) && request.query.queryItemValue("page") == QString::number(page) &&
                       request.query.queryItems().size() == 1;
            }),
                     1);
    }

    // The recorded events of the service, in the shapes before October 2025, need no extra request.
    void recordedEvents()
    {
        m_github->pages[1] = {
            recorded("pull_request_event_2021.json", *m_github), recorded("pull_request_review_event.json", *m_github),
            recorded("issue_comment_event.json", *m_github),     recorded("delete_event.json", *m_github),
            recorded("unknown_event.json", *m_github),           recorded("push_event_2020.json", *m_github)};
        const Result<QList<EventData>> result = pull();
        QVERIFY(result.isSuccess());
        QCOMPARE(texts(result.value()), (QStringList{"Opened Add test file", "Approved New Babel Updates"}));
        QCOMPARE(labels(result.value()), (QStringList{label("OpenedPullRequestEvent", 558121796),
                                                      label("ApprovedPullRequestReviewEvent", 1237933052)}));
        QCOMPARE(m_github->server.requests().size(), 11);
    }

    // Events in today's shape: each pull request asked for once, however many events name it; a push through
    // its comparison; all extra requests at once; nothing asked for events of other days or for addresses
    // outside the API.
    void enrichment()
    {
        const QString prPath = QStringLiteral("/repos/wayofthepie/test-events/pulls/8");
        QByteArray answer = fixture("github/pull_request.json");
        answer.replace("\"title\": \"Amazing new feature\"", "\"title\": \"Add test file\"");
        m_github->resources[prPath] = answer;
        m_github->resources["/repos/team/app/pulls/9"] = json(QJsonObject{{"id", 9009}, {"title", "Tidy up"}});
        m_github->resources["/repos/team/app/pulls/10"] = json(QJsonObject{{"id", 10010}, {"title", "Later"}});

        QJsonObject comparison = fixtureObject("github/repo_compare_commits.json");
        comparison.insert("commits",
                          QJsonArray{QJsonObject{{"sha", "aaa1"}, {"commit", QJsonObject{{"message", "Fix"}}}},
                                     QJsonObject{{"sha", "bbb2"},
                                                 {"commit", QJsonObject{{"message", "Merge pull request #8 from "
                                                                                    "wayofthepie/test"}}}}});
        const QString comparePath = QStringLiteral("/repos/orhanarifoglu/orhanarifoglu/compare/"
                                                   "9b2afb3a8e03fb30cc09e5efb64823bde802cf59..."
                                                   "eb1a60c03544dcea290f2d57bb66ae188ce25778");
        m_github->resources[comparePath] = json(comparison);

        const QJsonObject opened = recorded("pull_request_event_2025.json", *m_github);
        QJsonObject closed = opened;
        closed["id"] = "14881217700";
        QJsonObject payload = closed["payload"].toObject();
        payload["action"] = "closed";
        closed["payload"] = payload;
        // A review in today's shape of the same pull request.
        QJsonObject review = recorded("pull_request_review_event.json", *m_github);
        payload = review["payload"].toObject();
        payload["pull_request"] = opened["payload"].toObject()["pull_request"];
        review["payload"] = payload;

        const auto trimmed = [](qint64 id, const QString& url) {
            return QJsonObject{{"action", "opened"}, {"pull_request", QJsonObject{{"id", id}, {"url", url}}}};
        };
        const QString yesterday = internetMoment(pulledDate.addDays(-1), QTime(12, 0));
        QJsonObject newBranch = recorded("push_event_2025.json", *m_github);
        payload = newBranch["payload"].toObject();
        payload["before"] = sha('0');
        newBranch["payload"] = payload;
        newBranch["id"] = "3";

        m_github->pages[1] = {
            opened, closed, recorded("push_event_2025.json", *m_github),
            githubEvent("1", "PullRequestEvent", trimmed(9009, m_github->api("/repos/team/app/pulls/9")))};
        m_github->pages[2] = {
            review,
            newBranch,
            githubEvent("2", "PullRequestEvent", trimmed(9009, m_github->api("/repos/team/app/pulls/9"))),
            githubEvent("4", "PullRequestEvent", trimmed(10010, m_github->api("/repos/team/app/pulls/10")), yesterday),
            githubEvent("5", "PullRequestEvent", trimmed(11, "https://elsewhere.example/repos/team/app/pulls/11")),
            githubEvent("6", "PullRequestEvent", trimmed(12, m_github->api("/repos/team/app/pulls/../../../user"))),
            githubEvent("8", "PullRequestEvent",
                        QJsonObject{{"action", "synchronize"},
                                    {"pull_request",
                                     QJsonObject{{"id", 13}, {"url", m_github->api("/repos/team/app/pulls/13")}}}})};

        // The three extra requests must all be waiting at once before any is answered.
        m_github->server.hold(isExtra);
        const auto outcome = std::make_shared<std::optional<Result<QList<EventData>>>>();
        m_integration->pullEvents(DayKey(pulledDate)).observe([outcome](Result<QList<EventData>> result) {
            GuiThread::async([outcome, result] { *outcome = result; });
        });
        const bool together = QTest::qWaitFor([this] { return m_github->server.waiting(isExtra) == 3; }, 10'000);
        m_github->server.releaseHeld();
        QVERIFY(QTest::qWaitFor([&] { return outcome->has_value(); }, 20'000));
        QVERIFY(together);

        const Result<QList<EventData>> result = **outcome;
        QVERIFY2(result.isSuccess(), qPrintable(result.isFailure() ? result.error().message() : ""));
        QCOMPARE(texts(result.value()),
                 (QStringList{"Opened Add test file", "Closed Add test file", "Merged #8 from wayofthepie/test",
                              "Opened Tidy up", "Approved Add test file"}));
        QCOMPARE(labels(result.value()),
                 (QStringList{label("OpenedPullRequestEvent", 558121796), label("ClosedPullRequestEvent", 558121796),
                              "GitHub(PushEvent#bbb2", label("OpenedPullRequestEvent", 9009),
                              label("ApprovedPullRequestReviewEvent", 558121796)}));
        QCOMPARE(m_github->server.count(prPath), 1);
        QCOMPARE(m_github->server.count("/repos/team/app/pulls/9"), 1);
        QCOMPARE(m_github->server.count(comparePath), 1);
        QCOMPARE(m_github->server.count(isExtra), 3);
        QCOMPARE(m_github->server.requests().size(), 14);
    }

    void enrichmentFailure_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("500") << 500 << QByteArray() << "500";
        QTest::newRow("no title") << 200 << QByteArray(R"({"id": 5})")
                                  << "GitHub's answer could not be read: pull_request.title is missing";
    }

    // A failed extra request fails the pull.
    void enrichmentFailure()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        const QString path = QStringLiteral("/repos/team/app/pulls/5");
        if (status != 200)
            m_github->statuses[path] = status;
        else
            m_github->resources[path] = body;
        m_github->pages[1] = {
            githubEvent("1", "PullRequestEvent",
                        QJsonObject{{"action", "opened"}, {"pull_request", pullRequest(4, "Fine")}}),
            githubEvent("2", "PullRequestEvent",
                        QJsonObject{{"action", "opened"},
                                    {"pull_request", QJsonObject{{"id", 5}, {"url", m_github->api(path)}}}})};
        const Result<QList<EventData>> result = pull();
        QVERIFY(result.isFailure());
        QVERIFY2(result.error().message().contains(message), qPrintable(result.error().message()));
    }

    // A page answered with 500 fails the pull as a whole.
    void pageFailure()
    {
        for (int page = 1; page <= 10; ++page)
            m_github->pages[page] = {
                githubEvent(QString::number(page), "PullRequestEvent",
                            QJsonObject{{"action", "opened"}, {"pull_request", pullRequest(page, "T")}})};
        m_github->statuses[eventsPath + QStringLiteral("?page=7")] = 500;
        const Result<QList<EventData>> result = pull();
        QVERIFY(result.isFailure());
        QVERIFY2(result.error().message().contains("500"), qPrintable(result.error().message()));
        QCOMPARE(m_github->server.count(isPage), 10);
    }

    // The ten page requests leave together and wait at the service together. Over HTTP/1.1 the network layer
    // keeps at most six connections to one host (GitHub speaks HTTP/2, where all ten share one), so the fake
    // sees six at once while the client has sent all ten.
    void pagesTogether()
    {
        SentRequests sent(QStringLiteral("/users/octocat/events?page="));
        m_github->server.hold(isPage);
        const auto outcome = std::make_shared<std::optional<Result<QList<EventData>>>>();
        m_integration->pullEvents(DayKey(pulledDate)).observe([outcome](Result<QList<EventData>> result) {
            GuiThread::async([outcome, result] { *outcome = result; });
        });
        const bool together =
            QTest::qWaitFor([&] { return sent.count() == 10 && m_github->server.waiting(isPage) == 6; }, 10'000);
        const int sentBeforeAnswers = sent.count();
        m_github->server.releaseHeld();
        QVERIFY(QTest::qWaitFor([&] { return outcome->has_value(); }, 20'000));
        QVERIFY(together);
        QCOMPARE(sentBeforeAnswers, 10);
        QCOMPARE(m_github->server.mostWaiting(isPage), 6);
        QVERIFY(outcome->value().isSuccess());
    }

    void dayBoundaries_data()
    {
        QTest::addColumn<QString>("createdAt");
        QTest::addColumn<bool>("kept");
        QTest::newRow("local midnight") << internetMoment(pulledDate, QTime(0, 0)) << true;
        QTest::newRow("local 23:59:59") << internetMoment(pulledDate, QTime(23, 59, 59)) << true;
        QTest::newRow("next local midnight") << internetMoment(pulledDate.addDays(1), QTime(0, 0)) << false;
        QTest::newRow("local 23:59:59 the day before")
            << internetMoment(pulledDate.addDays(-1), QTime(23, 59, 59)) << false;
        const QString noon = internetMoment(pulledDate, QTime(12, 0));
        QTest::newRow("fractional seconds") << QString(noon).replace("Z", ".250Z") << false;
        QTest::newRow("no zone") << QString(noon).remove("Z") << false;
        QTest::newRow("not a moment") << "yesterday" << false;
        QTest::newRow("13th month") << "2026-13-05T12:00:00Z" << false;
        if (QDateTime(pulledDate, QTime(12, 0)).offsetFromUtc() == 3600) {
            QTest::newRow("22:59Z, 23:59 local") << "2026-03-05T22:59:00Z" << true;
            QTest::newRow("23:01Z, 00:01 local the next day") << "2026-03-05T23:01:00Z" << false;
        }
        if (QDateTime(pulledDate, QTime(12, 0)).offsetFromUtc() == 0) {
            QTest::newRow("with an offset, the same day") << "2026-03-05T23:30:00-00:20" << true;
            QTest::newRow("with an offset, the next day") << "2026-03-05T23:30:00-00:40" << false;
        }
    }

    // An event belongs to the local calendar date of its moment, read as an internet date-time only.
    void dayBoundaries()
    {
        QFETCH(QString, createdAt);
        QFETCH(bool, kept);
        m_github->pages[3] = {githubEvent("1", "PullRequestEvent",
                                          QJsonObject{{"action", "opened"}, {"pull_request", pullRequest(42, "Edge")}},
                                          createdAt)};
        const Result<QList<EventData>> result = pull();
        QVERIFY(result.isSuccess());
        QCOMPARE(result.value().size(), kept ? 1 : 0);
        if (kept)
            QCOMPARE(result.value().first().label, label("OpenedPullRequestEvent", 42));
    }

    // An edited rule applies from the next pull on; a pattern that does not compile fails only the days that
    // need it.
    void editedRules()
    {
        m_github->pages[1] = {githubEvent("1", "PullRequestEvent",
                                          QJsonObject{{"action", "opened"}, {"pull_request", pullRequest(1, "A")}}),
                              githubEvent("2", "PullRequestEvent",
                                          QJsonObject{{"action", "closed"}, {"pull_request", pullRequest(2, "B")}},
                                          internetMoment(pulledDate.addDays(-1), QTime(9, 0)))};
        QCOMPARE(texts(pull().value()), QStringList{"Opened A"});

        m_integration->openedPR().setTemplateText(QStringLiteral("Started $title"));
        QCOMPARE(texts(pull().value()), QStringList{"Started A"});

        m_integration->openedPR().setPattern(QStringLiteral("("));
        const Result<QList<EventData>> broken = pull();
        QVERIFY(broken.isFailure());
        QVERIFY(!broken.error().message().isEmpty());
        QCOMPARE(texts(pull(pulledDate.addDays(-1)).value()), QStringList{"Closed B"});
    }

    void malformed_data()
    {
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("message");
        const QByteArray user = R"({"name": "The Octocat", "id": 1, "login": "octocat"})";
        const QByteArray good = R"({"id": "1", "type": "X", "created_at": "2026-03-05T12:00:00Z", "payload": {}})";
        QTest::newRow("user login null") << QByteArray(R"({"name": "N", "id": 1, "login": null})") << QByteArray("[]")
                                         << "GitHub's answer could not be read: user.login is null";
        QTest::newRow("user id text") << QByteArray(R"({"name": "N", "id": "1", "login": "octocat"})")
                                      << QByteArray("[]")
                                      << "GitHub's answer could not be read: user.id is a string, not a whole number";
        QTest::newRow("user id fraction")
            << QByteArray(R"({"name": "N", "id": 1.5, "login": "octocat"})") << QByteArray("[]")
            << "GitHub's answer could not be read: user.id is not a whole number within 64 bits";
        QTest::newRow("login with a slash")
            << QByteArray(R"({"name": "N", "id": 1, "login": "../admin"})") << QByteArray("[]")
            << "GitHub's answer could not be read: user.login is not a GitHub login";
        QTest::newRow("not JSON") << user << QByteArray("<html>")
                                  << "GitHub's answer could not be read: it is not JSON";
        QTest::newRow("page an object") << user << QByteArray("{}")
                                        << "GitHub's answer could not be read: events is an object, not an array";
        QTest::newRow("event id a number")
            << user << "[" + good + R"(, {"id": 2, "type": "X"}])"
            << "GitHub's answer could not be read: events[1].id is a number, not a string";
        QTest::newRow("payload missing") << user
                                         << QByteArray(
                                                R"([{"id": "1", "type": "X", "created_at": "2026-03-05T12:00:00Z"}])")
                                         << "GitHub's answer could not be read: events[0].payload is missing";
        QTest::newRow("pull request without id")
            << user
            << "[" + good + "," + good + "," + good + "," + good + R"(, {"id": "1", "type": "X", "created_at": "t",
                 "payload": {"pull_request": {"title": "T"}}}])"
            << "GitHub's answer could not be read: events[4].payload.pull_request.id is missing";
        QTest::newRow("commit message null")
            << user << QByteArray(R"([{"id": "1", "type": "PushEvent", "created_at": "t",
                 "payload": {"commits": [{"sha": "a", "message": "m"}, {"sha": "b", "message": null}]}}])")
            << "GitHub's answer could not be read: events[0].payload.commits[1].message is null";
        QTest::newRow("review state a number")
            << user
            << QByteArray(R"([{"id": "1", "type": "X", "created_at": "t", "payload": {"review": {"state": 3}}}])")
            << "GitHub's answer could not be read: events[0].payload.review.state is a number, not a string";
        QTest::newRow("null element") << user << QByteArray("[null]")
                                      << "GitHub's answer could not be read: events[0] is null";
    }

    // A required key missing, null or of another type fails the whole pull with a readable message; an
    // optional key that is null reads as absent.
    void malformed()
    {
        QFETCH(QByteArray, user);
        QFETCH(QByteArray, page);
        QFETCH(QString, message);
        m_github->server.setHandler([&](const HttpRequest& request) {
            if (request.path == QLatin1String("/user"))
                return HttpResponse::json(200, user);
            return HttpResponse::json(200, request.query.queryItemValue("page") == "1" ? page : QByteArray("[]"));
        });
        const Result<QList<EventData>> result = pull();
        QVERIFY(result.isFailure());
        QVERIFY2(result.error().message().startsWith(message), qPrintable(result.error().message()));
    }

    void optionalNulls()
    {
        // An account without a display name pulls like any other.
        m_github->user.insert(QStringLiteral("name"), QJsonValue());
        m_github->pages[1] = {QJsonObject{{"id", "1"},
                                          {"type", "PullRequestEvent"},
                                          {"created_at", internetMoment(pulledDate, QTime(8, 0))},
                                          {"repo", QJsonValue()},
                                          {"payload", QJsonObject{{"action", "opened"},
                                                                  {"review", QJsonValue()},
                                                                  {"commits", QJsonValue()},
                                                                  {"pull_request", pullRequest(3, "Null-safe")}}}}};
        const Result<QList<EventData>> result = pull();
        QVERIFY(result.isSuccess());
        QCOMPARE(texts(result.value()), QStringList{"Opened Null-safe"});
    }

    // Only addresses under the API base are asked for; only well-formed comparisons.
    void extraRequestPaths_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("path");
        QTest::newRow("under the base") << "http://127.0.0.1:%1/repos/a/b/pulls/1"
                                        << "repos/a/b/pulls/1";
        QTest::newRow("another port") << "http://127.0.0.1:1/repos/a/b/pulls/1"
                                      << "";
        QTest::newRow("another host") << "http://localhost:%1/repos/a/b/pulls/1"
                                      << "";
        QTest::newRow("https") << "https://127.0.0.1:%1/repos/a/b/pulls/1"
                               << "";
        QTest::newRow("dot segments") << "http://127.0.0.1:%1/repos/a/../../x"
                                      << "";
        QTest::newRow("encoded dot segments") << "http://127.0.0.1:%1/repos/a/%2E%2E/x"
                                              << "";
        QTest::newRow("user info") << "http://me@127.0.0.1:%1/repos/a/b/pulls/1"
                                   << "";
        QTest::newRow("query") << "http://127.0.0.1:%1/repos/a/b/pulls/1?x=1"
                               << "";
        QTest::newRow("not a URL") << "::"
                                   << "";
    }

    void extraRequestPaths()
    {
        QFETCH(QString, url);
        QFETCH(QString, path);
        const std::optional<QString> made = GithubItems::pullRequestPath(
            url.contains("%1") ? url.arg(m_github->server.url().port()) : url, m_integration->baseURL());
        QCOMPARE(made.value_or(QString()), path);

        QCOMPARE(GithubItems::comparePath("a/b", sha('1'), sha('2')),
                 QStringLiteral("repos/a/b/compare/%1...%2").arg(sha('1'), sha('2')));
        QCOMPARE(GithubItems::comparePath("a/b", sha('0'), sha('2')), std::nullopt);
        QCOMPARE(GithubItems::comparePath("a/../b", sha('1'), sha('2')), std::nullopt);
        QCOMPARE(GithubItems::comparePath("../b", sha('1'), sha('2')), std::nullopt);
        QCOMPARE(GithubItems::comparePath("a/b", "HEAD~1", sha('2')), std::nullopt);
    }

    void unreadableItems_data()
    {
        QTest::addColumn<QList<HttpResponse>>("answers"); // of pull requests 1, 2 and the comparison
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("failure");

        const HttpResponse ok{};
        const auto status = [](int code) { return HttpResponse::json(code, R"({"message": "Not Found"})"); };
        const QStringList all{"Opened One", "Opened Two", "Opened Three", "Merged #4 from team/topic"};
        QTest::newRow("all readable") << QList<HttpResponse>{ok, ok, ok} << all << ""
                                      << "";
        QTest::newRow("404 and 403")
            << QList<HttpResponse>{status(404), status(403), ok}
            << QStringList{"Opened Three", "Merged #4 from team/topic"}
            << "GitHub: team/app#1 could not be read: 404 Not Found; team/app#2 could not be read: 403 Forbidden"
            << "";
        QTest::newRow("repository gone") << QList<HttpResponse>{ok, status(410), ok}
                                         << QStringList{"Opened One", "Opened Three", "Merged #4 from team/topic"}
                                         << "GitHub: team/app#2 could not be read: 410 Gone"
                                         << "";
        QTest::newRow("before force-pushed")
            << QList<HttpResponse>{ok, ok, status(422)} << QStringList{"Opened One", "Opened Two", "Opened Three"}
            << "GitHub: team/app 1111111...2222222 could not be read: 422 Unprocessable Content"
            << "";
        QTest::newRow("server error") << QList<HttpResponse>{ok, status(500), ok} << QStringList{} << ""
                                      << "GitHub answered 500 Internal Server Error. Try again later.";
        HttpResponse limited = status(403);
        limited.headers = {{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset", "0"}};
        QTest::newRow("rate limit") << QList<HttpResponse>{limited, ok, ok} << QStringList{} << ""
                                    << "GitHub answered 403 Forbidden: its rate limit is used up.";
    }

    // A pull request or comparison that GitHub will not show yields no entry and a line naming it; the rest of
    // the day is pulled. Any other failure of one still fails the pull.
    void unreadableItems()
    {
        QFETCH(QList<HttpResponse>, answers);
        QFETCH(QStringList, texts);
        QFETCH(QString, notice);
        QFETCH(QString, failure);
        const QStringList paths{"/repos/team/app/pulls/1", "/repos/team/app/pulls/2",
                                "/repos/team/app/compare/" + sha('1') + "..." + sha('2')};
        m_github->resources[paths[0]] = json(QJsonObject{{"id", 1}, {"title", "One"}});
        m_github->resources[paths[1]] = json(QJsonObject{{"id", 2}, {"title", "Two"}});
        m_github->resources[paths[2]] = json(QJsonObject{
            {"commits",
             QJsonArray{QJsonObject{{"sha", "cafe"},
                                    {"commit", QJsonObject{{"message", "Merge pull request #4 from team/topic"}}}}}}});
        for (qsizetype i = 0; i < paths.size(); ++i) {
            if (answers[i].status != 200)
                m_github->answers[paths[i]] = answers[i];
        }
        const auto trimmed = [this](qint64 id, const QString& path) {
            return QJsonObject{{"action", "opened"},
                               {"pull_request", QJsonObject{{"id", id}, {"url", m_github->api(path)}}}};
        };
        m_github->pages[1] = {githubEvent("1", "PullRequestEvent", trimmed(1, paths[0])),
                              githubEvent("2", "PullRequestEvent", trimmed(2, paths[1])),
                              githubEvent("3", "PullRequestEvent",
                                          QJsonObject{{"action", "opened"}, {"pull_request", pullRequest(3, "Three")}}),
                              githubEvent("4", "PushEvent", QJsonObject{{"before", sha('1')}, {"head", sha('2')}})};

        const Result<PulledDay> result = pullDay();
        if (!failure.isEmpty()) {
            QVERIFY(result.isFailure());
            QVERIFY2(result.error().message().startsWith(failure), qPrintable(result.error().message()));
            return;
        }
        QVERIFY2(result.isSuccess(), qPrintable(result.isFailure() ? result.error().message() : ""));
        QCOMPARE(::texts(result.value().events), texts);
        QCOMPARE(result.value().notices, notice.isEmpty() ? QStringList{} : QStringList{notice});
    }

    void horizon_data()
    {
        QTest::addColumn<int>("daysAgo");    // the pulled day, counted back from today
        QTest::addColumn<int>("pages");      // pages full of events newer than the pulled day
        QTest::addColumn<bool>("lastOnDay"); // the oldest event of the feed lies on the pulled day
        QTest::addColumn<bool>("beyond");

        QTest::newRow("yesterday, a quiet feed") << 1 << 2 << false << false;
        QTest::newRow("90 days back") << 90 << 3 << false << false;
        QTest::newRow("91 days back") << 91 << 3 << false << true;
        QTest::newRow("91 days back, nothing in the feed") << 91 << 0 << false << true;
        QTest::newRow("91 days back, still in the feed") << 91 << 3 << true << false;
        QTest::newRow("beyond the 300 events") << 5 << 10 << false << true;
        QTest::newRow("the tenth page reaches the day") << 5 << 10 << true << false;
        QTest::newRow("nine full pages") << 5 << 9 << false << false;
    }

    // A day that GitHub's activity feed no longer reaches (the last 90 days, at most 300 events) says so.
    void horizon()
    {
        QFETCH(int, daysAgo);
        QFETCH(int, pages);
        QFETCH(bool, lastOnDay);
        QFETCH(bool, beyond);
        setToday(daysAgo);
        const QString newer = internetMoment(pulledDate.addDays(1), QTime(9, 0));
        for (int page = 1; page <= pages; ++page)
            for (int i = 0; i < 30; ++i)
                m_github->pages[page].append(githubEvent(QString::number(page * 100 + i), "WatchEvent", {}, newer));
        if (lastOnDay)
            m_github->pages[std::max(pages, 1)].append(githubEvent(
                "9999", "PullRequestEvent", QJsonObject{{"action", "opened"}, {"pull_request", pullRequest(9, "Old")}},
                internetMoment(pulledDate, QTime(18, 0))));

        const Result<PulledDay> result = pullDay();
        QVERIFY2(result.isSuccess(), qPrintable(result.isFailure() ? result.error().message() : ""));
        QCOMPARE(texts(result.value().events), lastOnDay ? QStringList{"Opened Old"} : QStringList{});
        const QString notice = QStringLiteral("GitHub keeps only the last 90 days, and at most 300 events, of "
                                              "activity: 2026-03-05 lies beyond them");
        QCOMPARE(result.value().notices, beyond ? QStringList{notice} : QStringList{});
    }

    void rateLimit_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<Headers>("headers");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("body");

        // "Now" in the tests (init sets the clock to the noon after the pulled day).
        const qint64 now = QDateTime(pulledDate.addDays(1), QTime(12, 0)).toSecsSinceEpoch();
        const QByteArray inTwelveMinutes = QByteArray::number(now + 12 * 60);
        const QString page = eventsPath + QStringLiteral("?page=3");
        const QByteArray primary = R"({"message": "API rate limit exceeded"})";
        const QByteArray secondary = "{\"message\": \"You have exceeded a secondary rate limit. Please wait a few "
                                     "minutes before you try again.\"}";
        QTest::newRow("403, used up, reset in 12 minutes")
            << page << 403 << Headers{{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset", inTwelveMinutes}}
            << "GitHub answered 403 Forbidden: its rate limit is used up. Try again in 12 minutes." << primary;
        QTest::newRow("403 to the user request")
            << "/user" << 403 << Headers{{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset", inTwelveMinutes}}
            << "GitHub answered 403 Forbidden: its rate limit is used up. Try again in 12 minutes." << primary;
        QTest::newRow("403, used up, reset unreadable")
            << page << 403 << Headers{{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset", "soon"}}
            << "GitHub answered 403 Forbidden: its rate limit is used up. Wait a while, then pull again." << primary;
        QTest::newRow("403, secondary limit") << page << 403 << Headers{{"Retry-After", "60"}}
                                              << "GitHub answered 403 Forbidden: its rate limit is used up. Try "
                                                 "again in 60 seconds."
                                              << secondary;
        QTest::newRow("429 with only the reset")
            << page << 429 << Headers{{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset", inTwelveMinutes}}
            << "GitHub answered 429 Too Many Requests. Try again in 12 minutes." << primary;
        QTest::newRow("403, requests left")
            << page << 403 << Headers{{"X-RateLimit-Remaining", "4999"}}
            << "GitHub answered 403 Forbidden. Remove GitHub under Integrations and sign in again." << primary;
        // A secondary limit may come with neither header: GitHub asks for at least a minute then.
        QTest::newRow("403, secondary limit, neither header")
            << page << 403 << Headers{}
            << "GitHub answered 403 Forbidden: its rate limit is used up. Try again in 60 "
               "seconds."
            << secondary;
        QTest::newRow("403, secondary limit, Retry-After")
            << page << 403 << Headers{{"Retry-After", "600"}}
            << "GitHub answered 403 Forbidden: its rate limit is used up. Try again in 10 minutes." << secondary;
        QTest::newRow("429, secondary limit, neither header")
            << page << 429 << Headers{} << "GitHub answered 429 Too Many Requests. Try again in 60 seconds."
            << secondary;
        QTest::newRow("403, no access, neither header")
            << page << 403 << Headers{}
            << "GitHub answered 403 Forbidden. Remove GitHub under Integrations and sign in again."
            << QByteArray(R"({"message": "Resource not accessible by integration"})");
    }

    // GitHub's primary rate limit comes as 403 with X-RateLimit-Remaining 0, a secondary one as 403 that says so
    // in words: the pull fails saying when to pull again, from X-RateLimit-Reset or Retry-After, as a 429 does.
    void rateLimit()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(Headers, headers);
        QFETCH(QString, message);
        QFETCH(QByteArray, body);
        HttpResponse answer = HttpResponse::json(status, body);
        answer.headers.append(headers);
        m_github->answers[path] = answer;
        m_github->pages[1] = {githubEvent("1", "PullRequestEvent",
                                          QJsonObject{{"action", "opened"}, {"pull_request", pullRequest(1, "A")}})};
        const Result<PulledDay> result = pullDay();
        QVERIFY(result.isFailure());
        QCOMPARE(result.error().message(), message);
    }

    // Pages come again with If-None-Match when this run holds their ETag; a 304 reuses the held page, and a
    // changed page comes whole.
    void unchangedPagesComeFromTheHeldCopy()
    {
        m_github->etags = true;
        const auto opened = [](const QString& id, const QString& title) {
            return githubEvent(
                id, "PullRequestEvent",
                QJsonObject{{"action", "opened"}, {"pull_request", pullRequest(id.toLongLong(), title)}});
        };
        m_github->pages[1] = {opened("1", "First")};
        m_github->pages[4] = {opened("4", "Fourth")};
        const auto ifNoneMatch = [this](int page) {
            QList<QByteArray> sent;
            for (const HttpRequest& request : m_github->server.requests()) {
                if (isPage(request) && request.query.queryItemValue("page") == QString::number(page))
                    sent << request.header("if-none-match");
            }
            return sent;
        };
        const auto conditionalPages = [this] {
            int count = 0;
            for (const HttpRequest& request : m_github->server.requests())
                count += isPage(request) && !request.header("if-none-match").isEmpty();
            return count;
        };

        const Result<PulledDay> first = pullDay();
        QVERIFY(first.isSuccess());
        QCOMPARE(texts(first.value().events), (QStringList{"Opened First", "Opened Fourth"}));
        QCOMPARE(conditionalPages(), 0);

        const Result<PulledDay> second = pullDay();
        QVERIFY(second.isSuccess());
        QCOMPARE(texts(second.value().events), (QStringList{"Opened First", "Opened Fourth"}));
        QCOMPARE(conditionalPages(), 10);
        QCOMPARE(ifNoneMatch(1).size(), 2);
        QVERIFY(ifNoneMatch(1).first().isEmpty());
        QVERIFY(ifNoneMatch(1).last().startsWith("W/\""));
        QVERIFY(ifNoneMatch(1).last() != ifNoneMatch(4).last());

        m_github->pages[1] = {opened("1", "First"), opened("5", "Fifth")};
        const Result<PulledDay> third = pullDay();
        QVERIFY(third.isSuccess());
        QCOMPARE(texts(third.value().events), (QStringList{"Opened First", "Opened Fifth", "Opened Fourth"}));
        // The new page 1 replaced the held one: the next pull asks with its new ETag.
        QCOMPARE(ifNoneMatch(1).size(), 3);
        QVERIFY(pullDay().isSuccess());
        QVERIFY(ifNoneMatch(1).last() != ifNoneMatch(1).at(1));
        QCOMPARE(texts(pullDay().value().events), (QStringList{"Opened First", "Opened Fifth", "Opened Fourth"}));

        // Another run holds nothing: its first pull asks without If-None-Match.
        m_integration = std::make_unique<GithubIntegration>(serviceInfo("GitHub", m_github->server.url(), m_services),
                                                            m_services.services());
        const qsizetype before = m_github->server.requests().size();
        QVERIFY(pullDay().isSuccess());
        for (qsizetype i = before; i < m_github->server.requests().size(); ++i)
            QVERIFY(m_github->server.requests().at(i).header("if-none-match").isEmpty());
    }
};

LEDGERLY_TEST_MAIN(TestGithubPull)
#include "tst_github_pull.moc"
