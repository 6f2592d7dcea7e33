#include "FakeJira.h"
#include "PullTesting.h"
#include "TestEnvironment.h"
#include "integrations/JiraIntegration.h"
#include "platform/Settings.h"

#include <QSignalSpy>

using namespace ledgerly;
using namespace ledgerly::test;

namespace {

const QDate pulledDate(2026, 3, 5);
const QString pulledDay = QStringLiteral("2026-03-05 00:00:00 +0000");
const QString acme = QStringLiteral("1324a887-45db-1bf4-1e99-ef0ff456d421");
const QString beta = QStringLiteral("9f2e6a10-77c3-4c1e-8d0b-2b6f0c9e5a11");
const QString me = QStringLiteral("5b10ac8d82e05b22cc7d4ef5");
const QString other = QStringLiteral("5c2b7e1a9d3f4a0012ab34cd");
// Eleven hours ahead of UTC in March: never the zone the tests run in.
const QString sydney = QStringLiteral("Australia/Sydney");

QDateTime local(QDate date, QTime time)
{
    return QDateTime(date, time, Qt::LocalTime);
}

QDateTime at(int hour, int minute = 0, int second = 0)
{
    return local(pulledDate, QTime(hour, minute, second));
}

QString label(const QString& kind, const QString& site, const QString& issue)
{
    return QStringLiteral("Jira(%1#%2/%3@%4)").arg(kind, site, issue, pulledDay);
}

// A busy day of the local pulled date on one site: 8 issues, 6 of them touched on the day, in pages of two, with
// the search handing out two comments and two change sets per issue (the rest are asked for by issue): what
// the user created, moved and commented on, what others did, the edges of the local day, moments written in
// zone.
FakeJira::Site busySite(const QString& zoneName)
{
    const QTimeZone zone(zoneName.isEmpty() ? QByteArray("UTC") : zoneName.toUtf8());
    FakeJira::Site site{acme, QStringLiteral("acme"), me, zoneName, {}};
    const QDateTime yesterday = local(pulledDate.addDays(-1), QTime(23, 59, 30));

    const QJsonObject early = FakeJira::issue("10001", "ED-1", "Early bird", me, at(0, 0, 30), zone);
    QJsonObject login = FakeJira::issue("10002", "ED-2", "Fix login", me, yesterday, zone);
    FakeJira::move(login, me, "To Do", "In Progress", at(9), zone);
    FakeJira::move(login, me, "In Progress", "In Review", at(11), zone);
    FakeJira::move(login, me, "In Review", "Done", at(15), zone);
    QJsonObject crash = FakeJira::issue("10003", "ED-3", "Crash on start", other, at(8), zone);
    FakeJira::comment(crash, me, at(10), zone);
    FakeJira::comment(crash, me, at(10, 30), zone);
    FakeJira::comment(crash, other, at(12), zone);
    FakeJira::comment(crash, me, at(16), zone);
    FakeJira::move(crash, other, "To Do", "In Progress", at(16, 30), zone);
    QJsonObject dropIE = FakeJira::issue("10004", "ED-4", "Drop IE", me, at(13), zone);
    FakeJira::move(dropIE, me, "To Do", "Won't Do", at(14), zone);
    FakeJira::comment(dropIE, me, at(14, 30), zone);
    const QJsonObject late = FakeJira::issue("10005", "ED-5", "Late night", me, at(23, 59, 30), zone);
    const QJsonObject tomorrow =
        FakeJira::issue("10006", "ED-6", "Tomorrow", me, local(pulledDate.addDays(1), QTime(0, 0, 30)), zone);
    QJsonObject lastNight = FakeJira::issue("10007", "ED-7", "Last night", other, yesterday.addSecs(-60), zone);
    FakeJira::comment(lastNight, me, yesterday, zone);
    QJsonObject theirs = FakeJira::issue("10008", "ED-8", "Not mine", other, at(7), zone);
    FakeJira::move(theirs, other, "To Do", "Done", at(7, 30), zone);
    site.issues = {early, login, crash, dropIE, late, tomorrow, lastNight, theirs};
    return site;
}

QStringList busyDayEntries()
{
    QStringList entries{
        "Created ED-1 Early bird | " + label("Created", acme, "10001"),
        "Moved ED-2 Fix login to Done | " + label("Moved", acme, "10002"),
        "Commented on ED-3 Crash on start | " + label("Commented", acme, "10003"),
        "Created ED-4 Drop IE | " + label("Created", acme, "10004"),
        "Moved ED-4 Drop IE to Won't Do | " + label("Moved", acme, "10004"),
        "Commented on ED-4 Drop IE | " + label("Commented", acme, "10004"),
        "Created ED-5 Late night | " + label("Created", acme, "10005"),
    };
    entries.sort();
    return entries;
}

QStringList without(QStringList entries, const QString& part)
{
    entries.removeIf([&part](const QString& entry) { return entry.contains(part); });
    return entries;
}

} // namespace

// The Jira pull against a fake Jira Cloud on 127.0.0.1, in the time zone the test runs in, with the user's Jira
// profile in another.
class TestJiraPull final : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeJira> m_jira;
    TestServices m_services;
    std::unique_ptr<JiraIntegration> m_integration;

    Result<PulledDay> pullDay() { return pullDayOffTheGuiThread(*m_integration, DayKey(pulledDate)); }

private Q_SLOTS:
    void init()
    {
        Settings::remove(JiraIntegration::sitesKey());
        Settings::remove(JiraIntegration::grantedSitesKey());
        m_services.clock.set(local(pulledDate.addDays(1), QTime(12, 0)));
        m_jira = std::make_unique<FakeJira>();
        m_jira->maxPerPage = 2;
        m_jira->embeddedLimit = 2;
        m_jira->sites = {busySite(sydney)};
        m_integration =
            std::make_unique<JiraIntegration>(serviceInfo("Jira", m_jira->url(), m_services), m_services.services());
        QVERIFY(m_integration->isInstalled());
    }

    void cleanup()
    {
        m_integration.reset();
        m_jira.reset();
    }

    void busyDay_data()
    {
        QTest::addColumn<QString>("zone");
        QTest::newRow("Jira in Sydney") << sydney;
        QTest::newRow("Jira in Honolulu") << "Pacific/Honolulu";
        QTest::newRow("zone hidden in the profile") << "";
    }

    // Every action of a busy day of three pages, whatever Jira's zone for the user: the JQL asks for the local
    // day as minutes of that zone (widened where it is unknown) and the day's entries are exact, the day's last
    // move and first comment standing for the others, with the long lists asked for page by page.
    void busyDay()
    {
        QFETCH(QString, zone);
        m_jira->sites = {busySite(zone)};
        const Result<PulledDay> result = pullDay();
        QCOMPARE(failureOf(result), QString());
        QCOMPARE(entryLines(result.value().events), busyDayEntries());
        QCOMPARE(result.value().notices, QStringList{});
        for (const EventData& event : result.value().events) {
            if (event.label == label("Created", acme, "10001"))
                QCOMPARE(event.date, at(0, 0, 30));
            if (event.label == label("Moved", acme, "10002"))
                QCOMPARE(event.date, at(15));
            if (event.label == label("Commented", acme, "10003"))
                QCOMPARE(event.date, at(10));
        }

        QCOMPARE(m_jira->count("oauth/token/accessible-resources"), 1);
        QCOMPARE(m_jira->count(FakeJira::sitePath(acme, "myself")), 1);
        QCOMPARE(m_jira->count(FakeJira::sitePath(acme, "issue/10002/changelog")), 2);
        QCOMPARE(m_jira->count(FakeJira::sitePath(acme, "issue/10003/comment")), 2);
        if (zone.isEmpty())
            return;
        QCOMPARE(m_jira->count(FakeJira::sitePath(acme, "search/jql")), 3);
        const auto search = std::find_if(m_jira->server().requests().begin(), m_jira->server().requests().end(),
                                         [](const HttpRequest& request) { return request.path.endsWith("/jql"); });
        const QString start = at(0).toTimeZone(QTimeZone(zone.toUtf8())).toString("yyyy/MM/dd HH:mm");
        QVERIFY2(search->query.queryItemValue("jql", QUrl::FullyDecoded).contains("created >= \"" + start + "\""),
                 qPrintable(search->query.queryItemValue("jql", QUrl::FullyDecoded)));
        QCOMPARE(search->header("authorization"), QByteArray("Bearer token-Jira"));
    }

    void faults_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<HttpResponse>("answer");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QStringList>("notices");

        const auto limited = [](int status, QByteArray wait) {
            HttpResponse answer = HttpResponse::json(status, R"({"errorMessages":["Rate limit exceeded."]})");
            answer.headers.append({"Retry-After", wait});
            return answer;
        };
        const QString search = FakeJira::sitePath(acme, "search/jql");
        QTest::newRow("429 to the search")
            << search << limited(429, "30") << "Jira answered 429 Too Many Requests. Try again in 30 seconds."
            << QStringList{} << QStringList{};
        QTest::newRow("503 to the sites")
            << "oauth/token/accessible-resources" << limited(503, "120")
            << "Jira answered 503 Service Unavailable. Try again in 2 minutes." << QStringList{} << QStringList{};
        QTest::newRow("429 to a changelog")
            << FakeJira::sitePath(acme, "issue/10002/changelog") << limited(429, "30")
            << "Jira answered 429 Too Many Requests. Try again in 30 seconds." << QStringList{} << QStringList{};
        QTest::newRow("issue deleted since the search")
            << FakeJira::sitePath(acme, "issue/10002/changelog")
            << HttpResponse::json(404, R"({"errorMessages":["Issue does not exist"]})") << ""
            << without(busyDayEntries(), "ED-2") << QStringList{"Jira: ED-2 could not be read: 404 Not Found"};
        QTest::newRow("site gone since its listing")
            << FakeJira::sitePath(acme, "myself") << HttpResponse::json(404, R"({"errorMessages":["Site not found"]})")
            << "" << QStringList{}
            << QStringList{"Jira: the site https://acme.atlassian.net could not be read: 404 Not Found"};
        QTest::newRow("no site granted")
            << "oauth/token/accessible-resources" << HttpResponse::json(200, "[]") << "" << QStringList{}
            << QStringList{"Jira: Ledgerly may read no Jira site of yours: remove Jira under Integrations and connect "
                           "it again to grant one."};
        QTest::newRow("not JSON") << search << HttpResponse::json(200, "{\"issues\": [")
                                  << "Jira's answer could not be read: it is not JSON (unterminated array at byte 12)"
                                  << QStringList{} << QStringList{};
        QTest::newRow("sign-in refused")
            << "oauth/token/accessible-resources" << HttpResponse::json(401, R"({"code":401,"message":"Unauthorized"})")
            << "Jira answered 401 Unauthorized. Remove Jira under Integrations and sign in "
               "again."
            << QStringList{} << QStringList{};
    }

    // A rate limit says when to pull again, a sign-in Jira refuses says to sign in again; an issue gone since the
    // search costs only itself and a line, and a site gone costs only its own entries.
    void faults()
    {
        QFETCH(QString, path);
        QFETCH(HttpResponse, answer);
        QFETCH(QString, failure);
        QFETCH(QStringList, kept);
        QFETCH(QStringList, notices);
        m_jira->answers[path] = answer;
        const Result<PulledDay> result = pullDay();
        QCOMPARE(failureOf(result), failure);
        if (result.isFailure())
            return;
        QCOMPARE(entryLines(result.value().events), kept);
        QCOMPARE(result.value().notices, notices);
    }

    // An issue Jira sends in a shape Ledgerly cannot read costs only its own entries and one line that names it.
    void brokenIssue()
    {
        QJsonObject broken = m_jira->sites[0].issues.at(3).toObject();
        QJsonObject fields = broken.value("fields").toObject();
        fields.remove("summary");
        broken.insert("fields", fields);
        m_jira->sites[0].issues.replace(3, broken);
        const Result<PulledDay> result = pullDay();
        QCOMPARE(failureOf(result), QString());
        QCOMPARE(entryLines(result.value().events), without(busyDayEntries(), "ED-4"));
        QCOMPARE(result.value().notices,
                 QStringList{"Jira: ED-4 could not be read: Jira sent it in a form Ledgerly does not know"});
    }

    void sites_data()
    {
        QTest::addColumn<QStringList>("known");
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QStringList>("notices");
        const QString betaEntry = "Created BETA-1 Other site | " + label("Created", beta, "20001");
        QStringList both = busyDayEntries() << betaEntry;
        both.sort();
        const QString gone = QStringLiteral("Jira: the site https://gamma.atlassian.net is no longer among those you "
                                            "let Ledgerly read: sign in to Jira again to grant it, or choose your "
                                            "sites again under its rules.");
        const QString gamma = QStringLiteral("0b0e-gamma https://gamma.atlassian.net");
        QTest::newRow("none chosen: every site") << QStringList{} << QStringList{} << both << QStringList{};
        QTest::newRow("one chosen") << QStringList{} << QStringList{beta} << QStringList{betaEntry} << QStringList{};
        QTest::newRow("a chosen site gone")
            << QStringList{} << QStringList{acme, "0b0e-gamma"} << busyDayEntries() << QStringList{gone};
        QTest::newRow("a site the last pull read, gone")
            << QStringList{gamma, beta + " https://beta.atlassian.net"} << QStringList{} << both << QStringList{gone};
    }

    // The sites chosen in the configuration count, all of them where none were chosen; a chosen site the user no
    // longer grants is one line of the alert at each pull, one the last pull read is one line once, and the others
    // are pulled.
    void sites()
    {
        QFETCH(QStringList, known);
        QFETCH(QStringList, chosen);
        QFETCH(QStringList, kept);
        QFETCH(QStringList, notices);
        FakeJira::Site other{beta, "beta", QStringLiteral("712020:0e3b"), "Europe/Berlin", {}};
        other.issues = {
            FakeJira::issue("20001", "BETA-1", "Other site", other.accountId, at(12), QTimeZone("Europe/Berlin"))};
        m_jira->sites << other;
        QList<JiraRecords::Site> choice;
        for (const QString& id : chosen) {
            const QString name = id == acme ? "acme" : id == beta ? "beta" : "gamma";
            choice << JiraRecords::Site{id, "https://" + name + ".atlassian.net", name, {}};
        }
        JiraIntegration::chooseSites(choice);
        Settings::setStringList(JiraIntegration::grantedSitesKey(), known);
        const Result<PulledDay> result = pullDay();
        QCOMPARE(failureOf(result), QString());
        QCOMPARE(entryLines(result.value().events), kept);
        QCOMPARE(result.value().notices, notices);
        QTRY_VERIFY(Settings::stringList(JiraIntegration::grantedSitesKey()).value_or(QStringList()).size() == 2);
        QCOMPARE(pullDay().value().notices, chosen.isEmpty() ? QStringList{} : notices);
        QCOMPARE(m_jira->count(FakeJira::sitePath(acme, "myself")), kept.first().contains("ED-") ? 2 : 0);
    }

    // The sites a pull saw granted are what the configuration offers, all counted until some are left out; a
    // choice of every site counts new ones too.
    void choicesFollowThePull()
    {
        Settings::remove(JiraIntegration::grantedSitesKey());
        QSignalSpy changed(m_integration.get(), &Integration::choicesChanged);
        QVERIFY(m_integration->choices().isEmpty());
        m_jira->sites << FakeJira::Site{beta, "beta", me, sydney, {}};
        QVERIFY(pullDay().isSuccess());
        QTRY_COMPARE(changed.size(), 1);
        const auto shown = [this] {
            QStringList list;
            for (const Integration::Choice& choice : m_integration->choices())
                list << choice.name + (choice.chosen ? " counted" : "");
            return list;
        };
        QCOMPARE(shown(), (QStringList{"https://acme.atlassian.net counted", "https://beta.atlassian.net counted"}));

        m_integration->choose({beta});
        QCOMPARE(JiraIntegration::chosenSites(), QStringList{beta + " https://beta.atlassian.net"});
        QCOMPARE(shown(), (QStringList{"https://acme.atlassian.net", "https://beta.atlassian.net counted"}));
        QVERIFY(pullDay().isSuccess());
        QCOMPARE(m_jira->count(FakeJira::sitePath(acme, "myself")), 1);

        m_integration->choose({acme, beta});
        QCOMPARE(JiraIntegration::chosenSites(), QStringList{});
        // The same sites again: nothing to tell.
        QVERIFY(pullDay().isSuccess());
        QCoreApplication::processEvents();
        QCOMPARE(changed.size(), 1);
    }

    // The busy day through the task store into the entry store, as the application pulls it; a second pull adds
    // nothing, and the entries stand after a save and a new start.
    void pulledIntoTheStore()
    {
        const StoredPulls pulls =
            pullTwiceIntoStore(serviceInfo("Jira", m_jira->url(), m_services), m_services, pulledDate);
        QCOMPARE(pulls.alert, QString());
        QCOMPARE(pulls.first, busyDayEntries());
        QCOMPARE(pulls.second, busyDayEntries());
        QCOMPARE(pulls.reopened, busyDayEntries());
    }
};

LEDGERLY_TEST_MAIN(TestJiraPull)
#include "tst_jira_pull.moc"
