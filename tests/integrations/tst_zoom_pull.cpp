#include "FakeZoom.h"
#include "PullTesting.h"
#include "TestEnvironment.h"
#include "integrations/EventConfiguration.h"
#include "integrations/ZoomIntegration.h"
#include "platform/oauth2/OAuth2Client.h"

#include <QJsonArray>

using namespace ledgerly;
using namespace ledgerly::test;

namespace {

QString entry(const QString& text, qint64 id, const QDateTime& start)
{
    const QString utc = start.toUTC().toString(Qt::ISODate);
    return QStringLiteral("%1 | Zoom(Meeting#%2@%3) | %3").arg(text).arg(id).arg(utc);
}

} // namespace

// Zoom's pull against a fake Zoom on 127.0.0.1, in the time zone the test runs in.
class TestZoomPull final : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeZoom> m_zoom;
    TestServices m_services;
    std::unique_ptr<ZoomIntegration> m_integration;

private Q_SLOTS:
    void init()
    {
        m_zoom = std::make_unique<FakeZoom>();
        // A busy day of three pages of two, with the edges of the local day and the days around it.
        m_zoom->maxPageSize = 2;
        m_zoom->meetings = {
            FakeZoom::meeting(11, "Early sync", meetingAt(0, 0), 15),
            FakeZoom::meeting(12, "Weekly sync", meetingAt(9, 30), 45),
            FakeZoom::meeting(13, "", meetingAt(13), 30),
            FakeZoom::meeting(14, "Retro", meetingAt(16), 0),
            FakeZoom::meeting(15, "Late call", meetingAt(23, 59), 60),
            FakeZoom::meeting(16, "Yesterday", meetingAt(23, 59, meetingDate.addDays(-1)), 30),
            FakeZoom::meeting(17, "Tomorrow", meetingAt(0, 0, meetingDate.addDays(1)), 30),
        };
        // A meeting that cannot be read: its start is a number.
        QJsonObject broken = FakeZoom::meeting(18, "Broken", meetingAt(10), 30);
        broken.insert("start_time", 1772701200);
        m_zoom->meetings.append(broken);
        m_integration =
            std::make_unique<ZoomIntegration>(serviceInfo("Zoom", m_zoom->url(), m_services), m_services.services());
        QVERIFY(m_integration->isInstalled());
    }

    void cleanup()
    {
        m_integration.reset();
        m_zoom.reset();
    }

    // Each hosted meeting of the local day once, with its topic and minutes through the rule, every page asked
    // for, and a meeting that cannot be read costing only itself and one line.
    void busyDayOfThreePages()
    {
        const Result<PulledDay> pulled = pullDayOffTheGuiThread(*m_integration, DayKey(meetingDate));
        QVERIFY2(pulled.isSuccess(), qPrintable(pulled.isFailure() ? pulled.error().message() : ""));
        QCOMPARE(timedLines(pulled.value().events), (QStringList{
                                                        entry("Hosted Early sync (15 min)", 11, meetingAt(0, 0)),
                                                        entry("Hosted Weekly sync (45 min)", 12, meetingAt(9, 30)),
                                                        entry("Hosted (No title) (30 min)", 13, meetingAt(13)),
                                                        entry("Hosted Retro", 14, meetingAt(16)),
                                                        entry("Hosted Late call (60 min)", 15, meetingAt(23, 59)),
                                                    }));
        QCOMPARE(pulled.value().notices,
                 QStringList{"Zoom: \"Broken\" could not be read: meeting.start_time is a number, not a string"});
        // Calendars name the same meeting alike.
        QCOMPARE(
            pulled.value().events.at(1).meeting,
            std::optional<QString>(meetingAt(9, 30).toUTC().toString(Qt::ISODate) + QStringLiteral(" Weekly sync")));

        const QList<HttpRequest>& requests = m_zoom->server().requests();
        QVERIFY(m_zoom->pagesAsked() >= 3);
        const HttpRequest& first = requests.first();
        QCOMPARE(first.query.queryItemValue("type"), QStringLiteral("previous_meetings"));
        QCOMPARE(first.query.queryItemValue("from"), QStringLiteral("2026-03-04"));
        QCOMPARE(first.query.queryItemValue("to"), QStringLiteral("2026-03-06"));
        QVERIFY(!first.query.hasQueryItem("next_page_token"));
        QVERIFY(requests.last().query.hasQueryItem("next_page_token"));

        // The rule is the user's to edit.
        m_integration->hostedMeeting().setTemplateText(QStringLiteral("Ran $meeting"));
        const Result<PulledDay> edited = pullDayOffTheGuiThread(*m_integration, DayKey(meetingDate));
        QVERIFY(edited.isSuccess());
        QCOMPARE(edited.value().events.at(1).text, QStringLiteral("Ran Weekly sync (45 min)"));
    }

    // A public client: the ID alone, no secret, the loopback redirect.
    void signsInAsAPublicClient()
    {
        TestServices services;
        ZoomIntegration zoom(ClientConfig(QJsonObject{{"Zoom Client ID", "public-id"}}), services.services());
        QVERIFY(zoom.isAvailable());
        QVERIFY(zoom.client()->config().clientSecret.isEmpty());
        QCOMPARE(zoom.client()->config().redirectUris, QStringList{"http://127.0.0.1/oauth2/Zoom"});
        QVERIFY(!zoom.setupSteps().isEmpty());
    }

    void faults_data()
    {
        QTest::addColumn<HttpResponse>("answer");
        QTest::addColumn<QString>("message");
        HttpResponse limited = HttpResponse::json(429, R"({"code":429,"message":"You have reached the maximum )"
                                                       R"(per-second rate limit for this API. Try again later."})");
        limited.headers = {{"X-RateLimit-Category", "Medium"}, {"X-RateLimit-Type", "QPS"}};
        QTest::newRow("429 per second") << limited
                                        << "Zoom answered 429 Too Many Requests. Wait a while, then "
                                           "pull again.";
        HttpResponse daily = limited;
        daily.headers = {{"X-RateLimit-Type", "Daily-limit"}, {"Retry-After", "1800"}};
        QTest::newRow("429, daily limit with Retry-After")
            << daily << "Zoom answered 429 Too Many Requests. Try again in 30 minutes.";
    }

    // A refused page fails the pull with a line that says when to try again.
    void faults()
    {
        QFETCH(HttpResponse, answer);
        QFETCH(QString, message);
        m_zoom->answers.insert(QStringLiteral("users/me/meetings"), answer);
        const Result<PulledDay> pulled = pullDayOffTheGuiThread(*m_integration, DayKey(meetingDate));
        QVERIFY(pulled.isFailure());
        QCOMPARE(pulled.error().message(), message);
    }
};

LEDGERLY_TEST_MAIN(TestZoomPull)
#include "tst_zoom_pull.moc"
