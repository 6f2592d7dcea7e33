#include "FakeGitlab.h"
#include "PullTesting.h"
#include "TestEnvironment.h"
#include "core/Clock.h"
#include "integrations/EventConfiguration.h"
#include "integrations/GitlabIntegration.h"
#include "integrations/IntegrationStore.h"
#include "journal/AlertContext.h"
#include "journal/EntryContext.h"
#include "journal/EntryStore.h"
#include "journal/Task.h"
#include "journal/TaskList.h"
#include "journal/TaskStore.h"
#include "platform/oauth2/OAuth2Client.h"

#include <QJsonArray>
#include <QTemporaryDir>

using namespace ledgerly;
using namespace ledgerly::test;

namespace {

const QDate pulledDate(2026, 3, 5);
const QString pulledDay = QStringLiteral("2026-03-05 00:00:00 +0000");

QDateTime local(QDate date, QTime time)
{
    return QDateTime(date, time, Qt::LocalTime);
}

QDateTime at(int hour, int minute = 0, int second = 0)
{
    return local(pulledDate, QTime(hour, minute, second));
}

QString sha(char c)
{
    return QString(40, QLatin1Char(c));
}

QString label(const QString& kind, const QString& item)
{
    return QStringLiteral("GitLab(%1#%2@%3)").arg(kind, item, pulledDay);
}

// A busy day of the local pulled date, 18 events over three pages of six: every action Ledgerly reads, what it
// leaves alone, the edges of the local day, and a push whose commit was force-pushed away since.
void busyDay(FakeGitlab& gitlab)
{
    gitlab.maxPerPage = 6;
    gitlab.events = {
        FakeGitlab::issueEvent(1, 7, "opened", 300, 5, "Early bird", at(0, 0, 30)),
        FakeGitlab::mergeRequestEvent(2, 7, "opened", 160, 12, "Fix login", at(9)),
        FakeGitlab::mergeRequestEvent(3, 7, "approved", 160, 12, "Fix login", at(10)),
        FakeGitlab::commentEvent(4, 7, 160, 12, "Fix login", at(10, 30)),
        FakeGitlab::commentEvent(5, 7, 160, 12, "Fix login", at(11)),
        FakeGitlab::mergeRequestEvent(6, 7, "accepted", 160, 12, "Fix login", at(11, 30)),
        FakeGitlab::mergeRequestEvent(7, 7, "closed", 161, 13, "Drop IE", at(12)),
        FakeGitlab::issueEvent(8, 7, "opened", 301, 6, "Crash on start", at(13)),
        FakeGitlab::issueEvent(9, 7, "closed", 301, 6, "Crash on start", at(14)),
        FakeGitlab::pushEvent(10, 7, "topic", sha('a'), "Add login form", at(15)),
        FakeGitlab::pushEvent(11, 7, "main", sha('b'), "Merge branch 'topic' into 'main'", at(16)),
        FakeGitlab::pushEvent(12, 7, "main", sha('c'), "Fix typo", at(16, 30)),
        FakeGitlab::pushEvent(13, 7, "gone", sha('d'), "Work in progress", at(17)),
        FakeGitlab::event(14, 7, "joined", at(17, 30)),
        FakeGitlab::mergeRequestEvent(15, 7, "opened", 162, 14, "Late night", at(23, 59, 30)),
        FakeGitlab::mergeRequestEvent(16, 7, "opened", 163, 15, "Yesterday",
                                      local(pulledDate.addDays(-1), QTime(23, 59, 30))),
        FakeGitlab::issueEvent(17, 7, "opened", 302, 7, "Tomorrow", local(pulledDate.addDays(1), QTime(0, 0, 30))),
        FakeGitlab::mergeRequestEvent(18, 7, "updated", 160, 12, "Fix login", at(12, 30)),
    };
    gitlab.resources["projects/7"] = FakeGitlab::project(7, "team/app", "main");
    gitlab.resources[FakeGitlab::commitPath(7, sha('a'))] = FakeGitlab::commit(sha('a'), "Add login form", 1);
    gitlab.resources[FakeGitlab::commitPath(7, sha('b'))] =
        FakeGitlab::commit(sha('b'), "Merge branch 'topic' into 'main'", 2);
    gitlab.resources[FakeGitlab::commitPath(7, sha('c'))] = FakeGitlab::commit(sha('c'), "Fix typo", 1);
}

// The busy day's entries as "text | label", in the order of the events.
QStringList busyDayEntries(bool withApproval = true)
{
    QStringList entries{
        "Opened issue Early bird | " + label("OpenedIssue", "300"),
        "Opened Fix login | " + label("OpenedMergeRequest", "160"),
    };
    if (withApproval)
        entries << "Approved Fix login | " + label("ApprovedMergeRequest", "160");
    entries << "Discussed Fix login | " + label("CommentedMergeRequest", "160")
            << "Merged Fix login | " + label("MergedMergeRequest", "160")
            << "Closed Drop IE | " + label("ClosedMergeRequest", "161")
            << "Opened issue Crash on start | " + label("OpenedIssue", "301")
            << "Closed issue Crash on start | " + label("ClosedIssue", "301")
            << "Pushed Add login form | GitLab(Push#7@" + sha('a') + ")"
            << "Merged 'topic' into 'main' | GitLab(Push#7@" + sha('b') + ")"
            << "Pushed Fix typo | GitLab(Push#7@" + sha('c') + ")"
            << "Opened Late night | " + label("OpenedMergeRequest", "162");
    entries.sort();
    return entries;
}

const QString goneCommit = QStringLiteral("GitLab: project 7 commit ddddddd could not be read: 404 Not Found");

QStringList entries(const QList<EventData>& events)
{
    QStringList list;
    for (const EventData& event : events)
        list << event.text + QStringLiteral(" | ") + event.label.value_or(QString());
    list.sort();
    return list;
}

ClientConfig gitlabInfo(const FakeGitlab& gitlab, TestServices& services)
{
    // A server of the user's choice: its tokens are named after it.
    TokenSet tokens;
    tokens.accessToken = QStringLiteral("token-GitLab");
    services.tokens.write(GitlabIntegration::parameters(gitlab.url().toString()).tokenName, tokens);
    return ClientConfig(
        QJsonObject{{"GitLab Client ID", "gitlab-app"}, {"GitLab Server URL", gitlab.url().toString()}});
}

} // namespace

// The GitLab pull against a fake GitLab on 127.0.0.1, in the time zone the test runs in.
class TestGitlabPull final : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeGitlab> m_gitlab;
    TestServices m_services;
    std::unique_ptr<GitlabIntegration> m_integration;

    Result<PulledDay> pullDay(QDate date = pulledDate) { return pullDayOffTheGuiThread(*m_integration, DayKey(date)); }

private Q_SLOTS:
    void init()
    {
        m_services.clock.set(local(pulledDate.addDays(1), QTime(12, 0)));
        m_gitlab = std::make_unique<FakeGitlab>();
        busyDay(*m_gitlab);
        m_integration = std::make_unique<GitlabIntegration>(gitlabInfo(*m_gitlab, m_services), m_services.services());
        QVERIFY(m_integration->isInstalled());
        // A public client: the client ID alone, no secret.
        QVERIFY(m_integration->isAvailable());
        QVERIFY(m_integration->client()->config().clientSecret.isEmpty());
    }

    void cleanup()
    {
        m_integration.reset();
        m_gitlab.reset();
    }

    // Every action of a busy day of three pages, the edges of the local day, one entry for many comments, a
    // merge into the default branch, and a commit gone since that costs only its push.
    void busyDayOfThreePages()
    {
        const Result<PulledDay> result = pullDay();
        QVERIFY2(result.isSuccess(), qPrintable(result.isFailure() ? result.error().message() : ""));
        QCOMPARE(entries(result.value().events), busyDayEntries());
        QCOMPARE(result.value().notices, QStringList{goneCommit});
        for (const EventData& event : result.value().events) {
            if (event.label == label("OpenedIssue", "300"))
                QCOMPARE(event.date, at(0, 0, 30));
        }

        // The first page, then the two others at once; the project once, each pushed commit once.
        QCOMPARE(m_gitlab->count("events"), 3);
        QCOMPARE(m_gitlab->count("projects/7"), 1);
        QCOMPARE(m_gitlab->count(FakeGitlab::commitPath(7, sha('d'))), 1);
        const HttpRequest& first = m_gitlab->server().requests().first();
        QCOMPARE(first.query.queryItemValue("after"), QStringLiteral("2026-03-03"));
        QCOMPARE(first.query.queryItemValue("before"), QStringLiteral("2026-03-07"));
        QCOMPARE(first.query.queryItemValue("per_page"), QStringLiteral("100"));
        QCOMPARE(first.header("authorization"), QByteArray("Bearer token-GitLab"));
    }

    // A self-managed server of an older GitLab: no approvals, no page count (the pages come one after the
    // other by X-Next-Page), and comments without their merge request's title, which is asked for.
    void olderServer()
    {
        m_gitlab->older = true;
        for (qsizetype i = 0; i < m_gitlab->events.size(); ++i) {
            QJsonObject event = m_gitlab->events.at(i).toObject();
            if (event.value("action_name") == QLatin1String("commented on")) {
                event.insert("target_title", QJsonValue::Null);
                m_gitlab->events.replace(i, event);
            }
        }
        m_gitlab->resources["projects/7/merge_requests/12"] =
            QJsonObject{{"id", 160}, {"iid", 12}, {"title", "Fix login"}};
        const Result<PulledDay> result = pullDay();
        QVERIFY2(result.isSuccess(), qPrintable(result.isFailure() ? result.error().message() : ""));
        QCOMPARE(entries(result.value().events), busyDayEntries(false));
        QCOMPARE(m_gitlab->count("events"), 3);
        QCOMPARE(m_gitlab->count("projects/7/merge_requests/12"), 1);
    }

    void faults_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<HttpResponse>("answer");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QStringList>("notices");

        // "Now" in the tests: init sets the clock to the noon after the pulled day.
        const qint64 now = local(pulledDate.addDays(1), QTime(12, 0)).toSecsSinceEpoch();
        const QByteArray inTwelveMinutes = QByteArray::number(now + 12 * 60);
        const auto limited = [](Headers headers) {
            HttpResponse answer = HttpResponse::json(429, R"({"message":"Retry later"})");
            answer.headers.append(headers);
            return answer;
        };
        QTest::newRow("429, RateLimit-Reset")
            << "events" << limited({{"RateLimit-Remaining", "0"}, {"RateLimit-Reset", inTwelveMinutes}})
            << "GitLab answered 429 Too Many Requests. Try again in 12 minutes." << QStringList{};
        QTest::newRow("429, Retry-After")
            << "events" << limited({{"Retry-After", "30"}})
            << "GitLab answered 429 Too Many Requests. Try again in 30 seconds." << QStringList{};
        QTest::newRow("429 to an item") << "projects/7" << limited({{"RateLimit-Reset", inTwelveMinutes}})
                                        << "GitLab answered 429 Too Many Requests. Try again in 12 minutes."
                                        << QStringList{};
        QTest::newRow("a proxy's sign-on page")
            << "events"
            << HttpResponse{200, {{"Content-Type", "text/html; charset=utf-8"}}, "<!DOCTYPE html><html>Sign in</html>"}
            << "GitLab at 127.0.0.1 answered with a web page, not its API: a proxy or a sign-on page stands in front "
               "of the server."
            << QStringList{};
        QTest::newRow("project deleted") << "projects/7"
                                         << HttpResponse::json(404, R"({"message":"404 Project Not Found"})") << ""
                                         << QStringList{"GitLab: project 7 could not be read: 404 Not Found; " +
                                                        goneCommit.mid(8)};
    }

    // A rate limit says when to pull again; a web page says what stands in front of the server; a project
    // gone costs its pushes and one line, and the rest of the day is pulled.
    void faults()
    {
        QFETCH(QString, path);
        QFETCH(HttpResponse, answer);
        QFETCH(QString, failure);
        QFETCH(QStringList, notices);
        m_gitlab->answers[path] = answer;
        const Result<PulledDay> result = pullDay();
        if (!failure.isEmpty()) {
            QVERIFY(result.isFailure());
            QCOMPARE(result.error().message(), failure);
            return;
        }
        QVERIFY2(result.isSuccess(), qPrintable(result.isFailure() ? result.error().message() : ""));
        QStringList kept = busyDayEntries();
        kept.removeIf([](const QString& entry) { return entry.contains("GitLab(Push#"); });
        QCOMPARE(entries(result.value().events), kept);
        QCOMPARE(result.value().notices, notices);
    }

    void serverAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("gitlab.com") << "https://gitlab.com" << true;
        QTest::newRow("under a path") << "https://example.com/gitlab" << true;
        QTest::newRow("http here") << "http://127.0.0.1:8080" << true;
        QTest::newRow("http elsewhere") << "http://gitlab.example.com" << false;
        QTest::newRow("http localhost") << "http://localhost:8080" << false;
        QTest::newRow("user in it") << "https://me:pw@gitlab.example.com" << false;
        QTest::newRow("query") << "https://gitlab.example.com/?a=b" << false;
        QTest::newRow("not an address") << "gitlab.example.com" << false;
    }

    // The server's address is https, or http only on 127.0.0.1: tokens never travel in the clear. Anything else
    // falls back to gitlab.com, whose endpoints follow.
    void serverAddress()
    {
        QFETCH(QString, address);
        QFETCH(bool, accepted);
        QCOMPARE(GitlabIntegration::isServerAddress(address), accepted);
        const QString server = GitlabIntegration::serverOf(ClientConfig(QJsonObject{{"GitLab Server URL", address}}));
        QCOMPARE(server, accepted ? address : QStringLiteral("https://gitlab.com"));
        const Integration::Parameters parameters = GitlabIntegration::parameters(server);
        QCOMPARE(parameters.baseURL, server + "/api/v4");
        QCOMPARE(parameters.authorizeURL, server + "/oauth/authorize");
        QCOMPARE(parameters.tokenURL, server + "/oauth/token");
        QCOMPARE(parameters.scopes, QStringList{"read_api"});
    }

    // The busy day through the task store into the entry store, as the application pulls it; a second pull adds
    // nothing, and the entries stand after a save and a new start.
    void pulledIntoTheStore()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Ledgerly.sqlite"));
        EntryStore container(QStringLiteral("Ledgerly"), path);
        QVERIFY(container.load().isSuccess());
        AlertContext alert;
        IntegrationStore integrations{gitlabInfo(*m_gitlab, m_services), m_services.services()};
        QCOMPARE(integrations.integrations(Integration::State::Installed).size(), 1);
        const SystemClock clock;
        TaskStore store(container.context(), &integrations, clock, DayKey(pulledDate));
        QObject::connect(&store, &TaskStore::pullFailed, &alert, &AlertContext::setMessage);
        const auto stored = [](const QList<Task*>& tasks) {
            QStringList list;
            for (const Task* task : tasks) {
                if (task->day() != DayKey(pulledDate))
                    list << QStringLiteral("wrong day: ") + task->text().value_or(QString());
                list << task->text().value_or(QString()) + QStringLiteral(" | ") + task->label().value_or(QString());
            }
            list.sort();
            return list;
        };

        store.pull(true);
        QTRY_VERIFY_WITH_TIMEOUT(!store.isPulling(), 20'000);
        QCOMPARE(alert.message().value_or(QString()), goneCommit);
        QCOMPARE(stored(store.taskList()->items()), busyDayEntries());

        store.pull(true);
        QTRY_VERIFY_WITH_TIMEOUT(!store.isPulling(), 20'000);
        QCOMPARE(stored(store.taskList()->items()), busyDayEntries());
        QVERIFY(container.context()->save().isSuccess());

        EntryStore reopened(QStringLiteral("Ledgerly"), path);
        QVERIFY(reopened.load().isSuccess());
        Result<QList<Task*>> saved = reopened.context()->fetchTasks(DayKey(pulledDate));
        QVERIFY(saved.isSuccess());
        QCOMPARE(stored(saved.value()), busyDayEntries());
    }
};

LEDGERLY_TEST_MAIN(TestGitlabPull)
#include "tst_gitlab_pull.moc"
