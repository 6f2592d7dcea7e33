/*
 * Tests the Microsoft 365 calendar pull against a fake Microsoft Graph server. init fills the fake
 * with twelve events served three per page, then builds an integration pointed at the fake's
 * address. The pull tests fetch one local day off the GUI thread and check the entries, the
 * notices and the requests the fake recorded. The other tests read single Graph moments through
 * Microsoft365Records::moment, check the sign-in settings built from a client ID alone, and make
 * the calendar view answer with errors that must fail the whole pull.
 */
#include "FakeMicrosoftGraph.h"
#include "PullTesting.h"
#include "TestEnvironment.h"
#include "integrations/Microsoft365Integration.h"
#include "platform/oauth2/OAuth2Client.h"

#include <QJsonArray>
#include <QTimeZone>

using namespace ledgerly;
using namespace ledgerly::test;

namespace {

// Takes the event by value and returns the copy with one key set, so a row can mark itself
// cancelled, free or all-day, or break its start, with no builder of its own.
QJsonObject changed(QJsonObject event, const char* key, const QJsonValue& value)
{
    event.insert(QLatin1String(key), value);
    return event;
}

QString entry(const QString& text, const QString& id, const QDateTime& start)
{
    // The start is written in UTC, so an expected line matches the same moment whatever zone the
    // test runs in.
    return QStringLiteral("%1 | Microsoft 365(%2) | %3").arg(text, id, start.toUTC().toString(Qt::ISODate));
}

} // namespace

// The Microsoft 365 pull against a fake Microsoft Graph on 127.0.0.1, in the time zone the test runs in.
class TestMicrosoft365Pull final : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeMicrosoftGraph> m_graph;
    TestServices m_services;
    std::unique_ptr<Microsoft365Integration> m_integration;

    // Every pull asks for the same day, meetingDate, so the local-day edges in the fake events
    // line up with the window the integration requests.
    Result<PulledDay> pull() { return pullDayOffTheGuiThread(*m_integration, DayKey(meetingDate)); }

private Q_SLOTS:
    void init()
    {
        m_graph = std::make_unique<FakeMicrosoftGraph>();
        // A busy day in pages of three: every role, the edges of the local day, an all-day event, an event that
        // began the day before, and one that cannot be read.
        m_graph->maxPageSize = 3;
        using G = FakeMicrosoftGraph;
        // e8 runs from UTC midnight of the meeting date to the next UTC midnight.
        const QDateTime allDay(meetingDate, QTime(0, 0), QTimeZone::utc());
        // Of these twelve, e3 (declined), e4 (cancelled), e5 (shown as free), e6 (tentative) and
        // e11 (begun the day before) must yield no entry, and e12's start has no dateTime, so it
        // becomes a notice.
        m_graph->events = {
            G::event("e1", "Planning", meetingAt(9), meetingAt(10)),
            G::event("e2", "Design review", meetingAt(11), meetingAt(12), "accepted"),
            G::event("e3", "Lunch talk", meetingAt(12), meetingAt(13), "declined"),
            changed(G::event("e4", "Cancelled sync", meetingAt(13), meetingAt(14), "accepted"), "isCancelled", true),
            changed(G::event("e5", "Focus time", meetingAt(14), meetingAt(15), "accepted"), "showAs", "free"),
            G::event("e6", "Maybe", meetingAt(15), meetingAt(16), "tentativelyAccepted"),
            G::event("e7", "", meetingAt(16), meetingAt(17)),
            changed(G::event("e8", "Offsite", allDay, allDay.addDays(1)), "isAllDay", true),
            G::event("e9", "Early", meetingAt(0, 0), meetingAt(0, 30), "accepted"),
            G::event("e10", "Late", meetingAt(23, 59), meetingAt(23, 59).addSecs(1800), "accepted"),
            G::event("e11", "Overnight", meetingAt(23, 0, meetingDate.addDays(-1)), meetingAt(1, 0), "accepted"),
            changed(G::event("e12", "Broken", meetingAt(10), meetingAt(11)), "start", QJsonObject{{"timeZone", "UTC"}}),
        };
        // The integration is built after the fake holds its events, and it is pointed at the
        // fake's URL through serviceInfo.
        m_integration = std::make_unique<Microsoft365Integration>(
            serviceInfo("Microsoft 365", m_graph->url(), m_services), m_services.services());
        QVERIFY(m_integration->isInstalled());
    }

    void cleanup()
    {
        m_integration.reset();
        m_graph.reset();
    }

    // The events the user organised or accepted, once each, through every @odata.nextLink page; an event that
    // cannot be read costs only itself and one line.
    void busyDayOfSeveralPages()
    {
        const Result<PulledDay> pulled = pull();
        QVERIFY2(pulled.isSuccess(), qPrintable(pulled.isFailure() ? pulled.error().message() : ""));
        // Events built without a response (e1, e7, e8) are expected as the organiser's; e7's empty
        // subject is expected as "(No title)".
        QStringList expected{
            entry("Attended Planning event as an organiser", "e1", meetingAt(9)),
            entry("Attended Design review event", "e2", meetingAt(11)),
            entry("Attended (No title) event as an organiser", "e7", meetingAt(16)),
            entry("Attended Offsite event as an organiser", "e8", meetingAt(0, 0)),
            entry("Attended Early event", "e9", meetingAt(0, 0)),
            entry("Attended Late event", "e10", meetingAt(23, 59)),
        };
        QStringList got = timedLines(pulled.value().events);
        // Both lists are sorted because the order of entries across pages is not part of the
        // check.
        expected.sort();
        got.sort();
        QCOMPARE(got, expected);
        QCOMPARE(pulled.value().notices, QStringList{"Microsoft 365: \"Broken\" could not be read: "
                                                     "event.start.dateTime is missing"});
        // A timed event is a meeting other calendars may hold too; an all-day one is not.
        for (const EventData& event : pulled.value().events)
            QCOMPARE(event.meeting.has_value(), event.label != QStringLiteral("Microsoft 365(e8)"));

        // Twelve events at three per page need at least four page requests.
        QVERIFY(m_graph->pagesAsked() >= 4);
        QCOMPARE(m_graph->pagesAskedWithoutUtc(), 0);
        const HttpRequest& first = m_graph->server().requests().first();
        // The first request's window runs from local midnight of the day to the next local
        // midnight.
        QCOMPARE(QDateTime::fromString(first.query.queryItemValue("startDateTime", QUrl::FullyDecoded), Qt::ISODate),
                 meetingAt(0, 0));
        QCOMPARE(QDateTime::fromString(first.query.queryItemValue("endDateTime", QUrl::FullyDecoded), Qt::ISODate),
                 meetingAt(0, 0, meetingDate.addDays(1)));
        // The raw value must end in Z, so the window is sent in UTC rather than as a local time.
        QVERIFY(first.query.queryItemValue("startDateTime").endsWith(QLatin1Char('Z')));
        // Pages start at skips of 0, 3, 6 and 9, so the last request asks to skip 9; %24 is the
        // encoded "$".
        QCOMPARE(m_graph->server().requests().last().query.queryItemValue("%24skip"), QStringLiteral("9"));
    }

    // Graph writes a moment as a local time and a zone: UTC, an IANA name or a Windows name.
    void momentsOfGraph_data()
    {
        QTest::addColumn<QString>("dateTime");
        QTest::addColumn<QString>("timeZone");
        QTest::addColumn<QDateTime>("expected");
        // Every readable row is the same 09:00 UTC. Los Angeles is UTC−8 on that date, before
        // summer time begins, so 01:00 there is 09:00 UTC. W. Europe Standard Time is UTC+1 in
        // winter, so 10:00 there is 09:00 UTC.
        const QDateTime nineUtc(meetingDate, QTime(9, 0), QTimeZone::utc());
        QTest::newRow("UTC") << "2026-03-05T09:00:00.0000000"
                             << "UTC" << nineUtc;
        QTest::newRow("IANA") << "2026-03-05T01:00:00.0000000"
                              << "America/Los_Angeles" << nineUtc;
        QTest::newRow("Windows") << "2026-03-05T10:00:00.0000000"
                                 << "W. Europe Standard Time" << nineUtc;
        // An unknown zone and text that is no date both give no value; an invalid expected
        // QDateTime marks those rows.
        QTest::newRow("unknown zone") << "2026-03-05T09:00:00.0000000"
                                      << "Middle Earth Time" << QDateTime();
        QTest::newRow("not a moment") << "soon"
                                      << "UTC" << QDateTime();
    }
    void momentsOfGraph()
    {
        QFETCH(QString, dateTime);
        QFETCH(QString, timeZone);
        QFETCH(QDateTime, expected);
        const std::optional<QDateTime> read = Microsoft365Records::moment({dateTime, timeZone});
        // Comparing in UTC checks the moment itself, not the zone it was read into.
        QCOMPARE(read.has_value(), expected.isValid());
        if (read)
            QCOMPARE(read->toUTC(), expected);
    }

    // A public client: the ID alone, no secret, offline access for renewal, the loopback redirect.
    void signsInAsAPublicClient()
    {
        // This integration has its own services and no fake server: only the client configuration
        // is checked, and no request is made.
        TestServices services;
        Microsoft365Integration outlook(ClientConfig(QJsonObject{{"Microsoft 365 Client ID", "app-id"}}),
                                        services.services());
        QVERIFY(outlook.isAvailable());
        // An empty secret with offline_access in the scopes means renewal relies on the refresh
        // token alone.
        QVERIFY(outlook.client()->config().clientSecret.isEmpty());
        QCOMPARE(outlook.client()->config().scopes, (QStringList{"Calendars.Read", "offline_access"}));
        QCOMPARE(outlook.client()->config().redirectUris, QStringList{"http://127.0.0.1/oauth2/Microsoft365"});
    }

    void faults_data()
    {
        QTest::addColumn<HttpResponse>("answer");
        QTest::addColumn<QString>("message");
        HttpResponse limited = HttpResponse::json(
            429,
            R"({"error":{"code":"ApplicationThrottled","message":"Application is over its MailboxConcurrency limit."}})");
        // Retry-After is given in seconds and appears in the message unchanged as 30 seconds.
        limited.headers = {{"Retry-After", "30"}};
        QTest::newRow("429") << limited << "Microsoft 365 answered 429 Too Many Requests. Try again in 30 seconds.";
        HttpResponse unavailable =
            HttpResponse::json(503, R"({"error":{"code":"serviceNotAvailable","message":"Service unavailable."}})");
        unavailable.headers = {{"Retry-After", "120"}};
        QTest::newRow("503") << unavailable
                             << "Microsoft 365 answered 503 Service Unavailable. Try again in 2 minutes.";
        QTest::newRow("401 without a renewal")
            << HttpResponse::json(
                   401, R"({"error":{"code":"InvalidAuthenticationToken","message":"Access token has expired."}})")
            << "Microsoft 365 answered 401 Unauthorized. Remove Microsoft 365 under Integrations and sign in again.";
        // The next link points to another host and has no page path, which the pull must refuse
        // rather than follow.
        HttpResponse page = HttpResponse::json(200, "{\"value\":[],\"@odata.nextLink\":\"https:/"
                                                    "/elsewhere.example/\"}");
        QTest::newRow("a next page without a page")
            << page << "Microsoft 365's next page of events could not be followed: its address names no page.";
    }

    // A refused page fails the pull with one line that says what to do.
    void faults()
    {
        QFETCH(HttpResponse, answer);
        QFETCH(QString, message);
        // The error replaces the calendar view answer, so the very first page fails and no entries
        // are kept.
        m_graph->answers.insert(QStringLiteral("me/calendarView"), answer);
        const Result<PulledDay> pulled = pull();
        QVERIFY(pulled.isFailure());
        QCOMPARE(pulled.error().message(), message);
    }
};

LEDGERLY_TEST_MAIN(TestMicrosoft365Pull)
#include "tst_microsoft365_pull.moc"
