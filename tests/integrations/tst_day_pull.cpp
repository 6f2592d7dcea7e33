#include "FakeApiServer.h"
#include "FakeMicrosoftGraph.h"
#include "FakeZoom.h"
#include "PullTesting.h"
#include "TestEnvironment.h"
#include "core/Clock.h"
#include "integrations/IntegrationStore.h"
#include "journal/AlertContext.h"
#include "journal/EntryContext.h"
#include "journal/EntryStore.h"
#include "journal/Task.h"
#include "journal/TaskList.h"
#include "journal/TaskStore.h"
#include "platform/Settings.h"

#include <QJsonArray>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace ledgerly;
using namespace ledgerly::test;

namespace {

// Each entry as one line of text, label, moment (UTC) and day, so that a difference shows in full.
QString entry(const QString& text, const QString& label, const QDateTime& date, const DayKey& day)
{
    // Example: text "Standup", label "L", local 09:15 on a UTC+1 machine, on day 2026-03-05, gives
    // "Standup | L | 2026-03-05T08:15:00Z | 2026-03-05".
    return QStringLiteral("%1 | %2 | %3 | %4")
        .arg(text, label, date.toUTC().toString(Qt::ISODate), day.date().toString(Qt::ISODate));
}

// Keeps the list's order; callers sort when the arrival order can vary.
QStringList entries(const QList<Task*>& tasks)
{
    QStringList result;
    for (const Task* task : tasks)
        result << entry(task->text().value_or(QString()), task->label().value_or(QString()), task->date(), task->day());
    return result;
}

} // namespace

// A day pulled from fake GitHub and Google Calendar services on 127.0.0.1, through the task store, into the
// day's list and, after a save, into the entry store.
class DayPullTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pulledActivityIsStoredWithItsLabelsAndDay()
    {
        const QDate date = QDate::currentDate();
        const DayKey day(date);
        // Local 09:15 and 12:00 today, written in UTC as the services send them, so both fall on
        // day in local time.
        const QString morning = internetMoment(date, QTime(9, 15));
        const QString noon = internetMoment(date, QTime(12, 0));

        FakeApiServer github;
        // /user supplies the login that the events path uses. Only page 1 holds events; every
        // other page and path answers an empty array.
        github.setHandler([&](const HttpRequest& request) {
            if (request.path == QLatin1String("/user"))
                return HttpResponse::json(200, R"({"name": "Octo Cat", "id": 1, "login": "octocat"})");
            if (request.path == QLatin1String("/users/octocat/events") && request.query.queryItemValue("page") == "1") {
                // A pull request opened at 09:15 and a push at noon whose only commit is a merge
                // of pull request #12.
                const QJsonArray events{
                    QJsonObject{
                        {"id", "1"},
                        {"type", "PullRequestEvent"},
                        {"created_at", morning},
                        {"repo", QJsonObject{{"name", "team/app"}}},
                        {"payload", QJsonObject{{"action", "opened"},
                                                {"pull_request", QJsonObject{{"id", 42}, {"title", "Fix login"}}}}}},
                    QJsonObject{
                        {"id", "2"},
                        {"type", "PushEvent"},
                        {"created_at", noon},
                        {"repo", QJsonObject{{"name", "team/app"}}},
                        {"payload",
                         QJsonObject{{"commits", QJsonArray{QJsonObject{
                                                     {"sha", "4b1d1e5"},
                                                     {"message", "Merge pull request #12 from team/topic"}}}}}}}};
                return HttpResponse::json(200, json(events));
            }
            return HttpResponse::json(200, "[]");
        });

        FakeApiServer google;
        // Apart from userinfo, every path gets the same single event, created and organized by the
        // signed-in address.
        google.setHandler([&](const HttpRequest& request) {
            if (request.path == QLatin1String("/oauth2/v1/userinfo"))
                return HttpResponse::json(200, R"({"email": "me@example.com"})");
            const QJsonObject me{{"email", "me@example.com"}};
            const QJsonObject event{{"id", "standup1"},
                                    {"status", "confirmed"},
                                    {"summary", "Standup"},
                                    {"creator", me},
                                    {"organizer", me},
                                    {"start", QJsonObject{{"dateTime", morning}}},
                                    {"end", QJsonObject{{"dateTime", noon}}}};
            return HttpResponse::json(200, json(QJsonObject{{"items", QJsonArray{event}}}));
        });

        // Both services with credentials, their APIs here, and a token in place (kept in memory).
        TestServices services;
        // The configs these return are not used; only the token they write into services is. The
        // combined info below carries both services' keys.
        serviceInfo(QStringLiteral("GitHub"), github.url(), services);
        serviceInfo(QStringLiteral("Google Calendar"), google.url(), services);
        QJsonObject info;
        for (const auto& [name, api] : {std::pair(QStringLiteral("GitHub"), github.url()),
                                        std::pair(QStringLiteral("Google Calendar"), google.url())}) {
            info.insert(name + QStringLiteral(" Client ID"), QStringLiteral("id"));
            info.insert(name + QStringLiteral(" Client Secret"), QStringLiteral("secret"));
            info.insert(name + QStringLiteral(" API URL"), api.toString());
        }

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Ledgerly.sqlite"));
        EntryStore container(QStringLiteral("Ledgerly"), path);
        QVERIFY(container.load().isSuccess());
        AlertContext alert;
        IntegrationStore integrations{ClientConfig(info), services.services()};
        // Two installed integrations confirm that both the config and the tokens were taken up
        // before the pull starts.
        QCOMPARE(integrations.integrations(Integration::State::Installed).size(), 2);
        const SystemClock clock;
        TaskStore store(container.context(), &integrations, clock, day);
        QObject::connect(&store, &TaskStore::pullFailed, &alert, &AlertContext::setMessage);

        store.pull(true);
        QTRY_VERIFY_WITH_TIMEOUT(!store.isPulling(), 20'000);
        // Any pullFailed sets the alert's message, and the failure text is printed when this check
        // fails.
        QVERIFY2(!alert.message(), qPrintable(alert.message().value_or(QString())));

        // The pull request's label carries day.stored() in this format followed by +0000.
        const QString stored = day.stored().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // The push becomes "Merged #12 from team/topic" from its merge commit message, and the
        // calendar event becomes an attendance as its creator.
        const QStringList expected{
            entry(QStringLiteral("Opened Fix login"),
                  QStringLiteral("GitHub(OpenedPullRequestEvent#42@%1 +0000)").arg(stored),
                  QDateTime(date, QTime(9, 15), Qt::LocalTime), day),
            entry(QStringLiteral("Merged #12 from team/topic"), QStringLiteral("GitHub(PushEvent#4b1d1e5"),
                  QDateTime(date, QTime(12, 0), Qt::LocalTime), day),
            entry(QStringLiteral("Attended Standup event as a creator"), QStringLiteral("Google Calendar(standup1)"),
                  QDateTime(date, QTime(9, 15), Qt::LocalTime), day),
        };
        // The services answer in any order; each answer joins the list as it arrives.
        const auto sorted = [](QStringList list) {
            list.sort();
            return list;
        };
        // QTRY retries because answers arrive in any order and each joins the list as it lands;
        // both sides are sorted first.
        QTRY_COMPARE(sorted(entries(store.taskList()->items())), sorted(expected));

        // Pulling again adds nothing; what was pulled is there after a save and a new start.
        store.pull(true);
        QTRY_VERIFY_WITH_TIMEOUT(!store.isPulling(), 20'000);
        // Still three after the second pull, so the copies pulled again were recognised, not
        // added.
        QCOMPARE(store.taskList()->items().size(), 3);
        QVERIFY(container.context()->save().isSuccess());

        // A second EntryStore on the same file reads only what the save wrote.
        EntryStore reopened(QStringLiteral("Ledgerly"), path);
        QVERIFY(reopened.load().isSuccess());
        Result<QList<Task*>> saved = reopened.context()->fetchTasks(day);
        QVERIFY(saved.isSuccess());
        QCOMPARE(sorted(entries(saved.value())), sorted(expected));
    }

    // One meeting in three calendars gives one entry, whichever calendar answers first; the others' copies add
    // nothing then, nor at the next pull, nor after a new start.
    void oneEntryPerMeetingAcrossCalendars_data()
    {
        // Each row names the calendar allowed to answer first and the text its wording gives the
        // shared meeting.
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("text");
        QTest::newRow("Google Calendar first") << "Google Calendar"
                                               << "Attended Weekly sync event as a creator";
        QTest::newRow("Zoom first") << "Zoom"
                                    << "Hosted Weekly sync (45 min)";
        QTest::newRow("Microsoft 365 first") << "Microsoft 365"
                                             << "Attended Weekly sync event";
    }
    void oneEntryPerMeetingAcrossCalendars()
    {
        QFETCH(QString, first);
        QFETCH(QString, text);
        const QDate date = QDate::currentDate();
        const DayKey day(date);
        // 10:00 local, and the end is 45 minutes later, at 10:45, matching the Google and
        // Microsoft events.
        const QDateTime start(date, QTime(10, 0), Qt::LocalTime);
        const QDateTime end = start.addSecs(45 * 60);

        FakeApiServer google;
        google.setHandler([&](const HttpRequest& request) {
            if (request.path == QLatin1String("/oauth2/v1/userinfo"))
                return HttpResponse::json(200, R"({"email": "me@example.com"})");
            const QJsonObject me{{"email", "me@example.com"}};
            const QJsonObject event{{"id", "sync1"},
                                    {"status", "confirmed"},
                                    {"summary", "Weekly sync"},
                                    {"creator", me},
                                    {"start", QJsonObject{{"dateTime", internetMoment(date, QTime(10, 0))}}},
                                    {"end", QJsonObject{{"dateTime", internetMoment(date, QTime(10, 45))}}}};
            return HttpResponse::json(200, json(QJsonObject{{"items", QJsonArray{event}}}));
        });
        FakeZoom zoom;
        // Meeting 81 is the shared sync. Meeting 82 starts 5 hours later, at 15:00, lasts 30
        // minutes, and exists only in Zoom.
        zoom.meetings = {FakeZoom::meeting(81, "Weekly sync", start, 45),
                         FakeZoom::meeting(82, "1:1 with Ada", start.addSecs(5 * 3600), 30)};
        FakeMicrosoftGraph graph;
        graph.events = {FakeMicrosoftGraph::event("m1", "Weekly sync", start, end, "accepted")};

        TestServices services;
        QJsonObject info;
        const QList<std::pair<QString, FakeHttpServer*>> servers{
            {"Google Calendar", &google}, {"Zoom", &zoom.server()}, {"Microsoft 365", &graph.server()}};
        for (const auto& [name, server] : servers) {
            // Zoom and Microsoft 365 take their URL from their own fake wrapper, not from the bare
            // server in the list.
            const QUrl api = name == QLatin1String("Zoom")            ? zoom.url()
                             : name == QLatin1String("Microsoft 365") ? graph.url()
                                                                      : google.url();
            serviceInfo(name, api, services);
            info.insert(name + QStringLiteral(" Client ID"), QStringLiteral("id"));
            info.insert(name + QStringLiteral(" Client Secret"), QStringLiteral("secret"));
            info.insert(name + QStringLiteral(" API URL"), api.toString());
            // The other calendars answer once the first one's entries are in.
            if (name != first)
                server->hold([](const HttpRequest&) { return true; });
        }

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Ledgerly.sqlite"));
        EntryStore container(QStringLiteral("Ledgerly"), path);
        QVERIFY(container.load().isSuccess());
        IntegrationStore integrations{ClientConfig(info), services.services()};
        QCOMPARE(integrations.integrations(Integration::State::Installed).size(), 3);
        const SystemClock clock;
        TaskStore store(container.context(), &integrations, clock, day);
        AlertContext alert;
        QObject::connect(&store, &TaskStore::pullFailed, &alert, &AlertContext::setMessage);

        store.pull(true);
        // When Zoom answers first, both of its meetings arrive, giving two tasks; any other first
        // calendar brings only the sync.
        const int firstCount = first == QLatin1String("Zoom") ? 2 : 1;
        QTRY_COMPARE_WITH_TIMEOUT(store.taskList()->items().size(), firstCount, 20'000);
        // Releasing all three is harmless for the first one, which holds nothing.
        for (const auto& [name, server] : servers)
            server->releaseHeld();
        QTRY_VERIFY_WITH_TIMEOUT(!store.isPulling(), 20'000);
        QVERIFY2(!alert.message(), qPrintable(alert.message().value_or(QString())));
        // Compared in list order, not sorted: the sync keeps the first calendar's wording, and the
        // 1:1 comes from Zoom.
        const QStringList expected{text, QStringLiteral("Hosted 1:1 with Ada (30 min)")};
        const auto texts = [](const QList<Task*>& tasks) {
            QStringList list;
            for (const Task* task : tasks)
                list << task->text().value_or(QString());
            return list;
        };
        QCOMPARE(texts(store.taskList()->items()), expected);

        store.pull(true);
        QTRY_VERIFY_WITH_TIMEOUT(!store.isPulling(), 20'000);
        QCOMPARE(texts(store.taskList()->items()), expected);
        QVERIFY(container.context()->save().isSuccess());

        // A new start: the day is read from the file, and the three calendars pulled again.
        EntryStore reopened(QStringLiteral("Ledgerly"), path);
        QVERIFY(reopened.load().isSuccess());
        // A new TaskStore on the reloaded context reads the day from the file before pulling all
        // three calendars again.
        TaskStore again(reopened.context(), &integrations, clock, day);
        again.pull(true);
        QTRY_VERIFY_WITH_TIMEOUT(!again.isPulling(), 20'000);
        QCOMPARE(texts(again.taskList()->items()), expected);
    }

    // The keyring answers only after the launch pull (it was locked, or slow): the sign-ins it brings back are
    // pulled for the shown day then, without the user asking, once for those that arrive together.
    void signInsRestoredAfterLaunchArePulled()
    {
        // The scope guard removes the setting when the test leaves, even when a failed check
        // returns early.
        Settings::setBool(QString::fromLatin1(Settings::Keys::ActivePull), true);
        const auto resetActivePull =
            qScopeGuard([] { Settings::remove(QString::fromLatin1(Settings::Keys::ActivePull)); });
        const QDate date = QDate::currentDate();
        const DayKey day(date);
        FakeApiServer github;
        github.setHandler([&](const HttpRequest& request) {
            if (request.path == QLatin1String("/user"))
                return HttpResponse::json(200, R"({"name": "Octo Cat", "id": 1, "login": "octocat"})");
            // The same GitHub data as the first test, reduced to the push.
            if (request.path == QLatin1String("/users/octocat/events") && request.query.queryItemValue("page") == "1")
                return HttpResponse::json(
                    200,
                    json(QJsonArray{QJsonObject{
                        {"id", "1"},
                        {"type", "PushEvent"},
                        {"created_at", internetMoment(date, QTime(12, 0))},
                        {"repo", QJsonObject{{"name", "team/app"}}},
                        {"payload",
                         QJsonObject{{"commits", QJsonArray{QJsonObject{
                                                     {"sha", "4b1d1e5"},
                                                     {"message", "Merge pull request #12 from team/topic"}}}}}}}}));
            return HttpResponse::json(200, "[]");
        });

        FakeZoom zoom; // no meetings that day
        TestServices services;
        // The tokens go into the keyring's memory, and the keyring withholds them until release()
        // is called.
        HeldTokenStore keyring;
        QJsonObject info;
        for (const QString& name : {QStringLiteral("GitHub"), QStringLiteral("Zoom")}) {
            TokenSet tokens;
            tokens.accessToken = QStringLiteral("token-") + name;
            keyring.memory().write(name, tokens);
            info.insert(name + QStringLiteral(" Client ID"), QStringLiteral("id"));
            info.insert(name + QStringLiteral(" Client Secret"), QStringLiteral("secret"));
        }
        // The API URLs are added after the loop because each fake server has its own.
        info.insert(QStringLiteral("GitHub API URL"), github.url().toString());
        info.insert(QStringLiteral("Zoom API URL"), zoom.url().toString());

        QTemporaryDir dir;
        EntryStore container(QStringLiteral("Ledgerly"), dir.filePath(QStringLiteral("Ledgerly.sqlite")));
        QVERIFY(container.load().isSuccess());
        // The held keyring takes the place of services.tokens; the other services are the usual
        // test ones.
        IntegrationStore integrations{
            ClientConfig(info),
            {services.clock, keyring, services.secrets, services.openBrowser, services.networkAccess}};
        QSignalSpy restored(&integrations, &IntegrationStore::signInsRestored);
        // The launch: the keyring has not answered, so the launch pull finds nothing installed.
        const SystemClock clock;
        TaskStore store(container.context(), &integrations, clock, day);
        // As the application wires it.
        QObject::connect(&integrations, &IntegrationStore::signInsRestored, &store, [&store] { store.pull(false); });
        QVERIFY(integrations.integrations(Integration::State::Installed).isEmpty());
        // The launch pull ends without reaching GitHub, since nothing was installed.
        QTRY_VERIFY_WITH_TIMEOUT(!store.isPulling(), 20'000);
        QCOMPARE(github.requests().size(), 0);

        keyring.release();
        // Checked right after release, so both sign-ins are installed before the signal is
        // awaited.
        QCOMPARE(integrations.integrations(Integration::State::Installed).size(), 2);
        QVERIFY(restored.wait(10'000));
        // Only GitHub has an event; the fake Zoom has no meetings that day.
        QTRY_COMPARE_WITH_TIMEOUT(store.taskList()->items().size(), 1, 20'000);
        QTRY_VERIFY_WITH_TIMEOUT(!store.isPulling(), 20'000);
        // The two sign-ins arrived together and raised a single signal.
        QCOMPARE(restored.size(), 1);
        // One pull: the first page of the day's events was asked for once.
        QCOMPARE(github.count([](const HttpRequest& request) {
            return request.path == QLatin1String("/users/octocat/events") &&
                   request.query.queryItemValue("page") == QLatin1String("1");
        }),
                 1);
        QCOMPARE(store.taskList()->items().first()->text(), QStringLiteral("Merged #12 from team/topic"));
    }
};

LEDGERLY_TEST_MAIN(DayPullTest)
#include "tst_day_pull.moc"
