#include "FakeApiServer.h"
#include "PullTesting.h"
#include "TestEnvironment.h"
#include "core/GuiThread.h"
#include "integrations/EventConfiguration.h"
#include "integrations/GoogleCalendarIntegration.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimeZone>

using namespace ledgerly;
using namespace ledgerly::test;

namespace {

const QString me = QStringLiteral("me@example.com");
const QString userPath = QStringLiteral("/oauth2/v1/userinfo");
const QString eventsPath = QStringLiteral("/calendar/v3/calendars/primary/events");
const QDate pulledDate(2026, 3, 5);

struct FakeGoogle
{
    FakeApiServer server;
    QString email = me;
    QJsonArray items;
    int eventsStatus = 200;

    FakeGoogle()
    {
        server.setHandler([this](const HttpRequest& request) {
            if (request.path == userPath)
                return HttpResponse::json(200, json(QJsonObject{{"email", email}, {"verified_email", true}}));
            if (request.path == eventsPath) {
                if (eventsStatus != 200)
                    return HttpResponse::text(eventsStatus, "Forbidden");
                return HttpResponse::json(200, json(QJsonObject{{"kind", "calendar#events"}, {"items", items}}));
            }
            return HttpResponse::text(404, "Not Found");
        });
    }
};

QJsonObject person(const QString& email)
{
    return QJsonObject{{"email", email}};
}

// A timed event at a local moment of the pulled day, created and organised by someone else unless told.
QJsonObject calendarEvent(const QString& id, const QString& summary, const QJsonObject& start,
                          const QString& creator = QStringLiteral("boss@example.com"),
                          const QString& organizer = QStringLiteral("boss@example.com"),
                          const QJsonArray& attendees = {})
{
    QJsonObject event{{"id", id},
                      {"status", "confirmed"},
                      {"summary", summary},
                      {"creator", person(creator)},
                      {"organizer", person(organizer)},
                      {"start", start},
                      {"end", start}};
    if (!attendees.isEmpty())
        event.insert("attendees", attendees);
    return event;
}

// A copy of event without the given keys, as Google sends an untitled event or one whose creator or organiser it
// does not name.
QJsonObject without(QJsonObject event, const QStringList& keys)
{
    for (const QString& key : keys)
        event.remove(key);
    return event;
}

QJsonObject at(QDate date, QTime time)
{
    return QJsonObject{{"dateTime", internetMoment(date, time)}};
}

QJsonObject atNoon()
{
    return at(pulledDate, QTime(12, 0));
}

QJsonObject attendee(const QString& email, const QString& status)
{
    return QJsonObject{{"email", email}, {"responseStatus", status}};
}

QStringList texts(const QList<EventData>& events)
{
    QStringList list;
    for (const EventData& event : events)
        list << event.text;
    return list;
}

} // namespace

class TestGoogleCalendarPull final : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeGoogle> m_google;
    TestServices m_services;
    std::unique_ptr<GoogleCalendarIntegration> m_integration;

    Result<QList<EventData>> pull(QDate date = pulledDate) { return pullOffTheGuiThread(*m_integration, DayKey(date)); }

private Q_SLOTS:
    void init()
    {
        m_google = std::make_unique<FakeGoogle>();
        m_integration = std::make_unique<GoogleCalendarIntegration>(
            serviceInfo("Google Calendar", m_google->server.url(), m_services), m_services.services());
        QVERIFY(m_integration->isInstalled());
    }

    void cleanup()
    {
        m_integration.reset();
        m_google.reset();
    }

    void roles_data()
    {
        QTest::addColumn<QJsonObject>("event");
        QTest::addColumn<QString>("text");
        const QString other = QStringLiteral("boss@example.com");
        QTest::newRow("creator") << calendarEvent("e1", "Standup", atNoon(), me, other)
                                 << "Attended Standup event as a creator";
        QTest::newRow("creator and organiser")
            << calendarEvent("e1", "Standup", atNoon(), me, me) << "Attended Standup event as a creator";
        QTest::newRow("organiser") << calendarEvent("e1", "Standup", atNoon(), other, me)
                                   << "Attended Standup event as an organiser";
        for (const char* status : {"tentative", "declined", "needsAction"})
            QTest::newRow(status) << calendarEvent("e1", "Standup", atNoon(), other, other,
                                                   {attendee(me, QLatin1String(status))})
                                  << "";
        QTest::newRow("accepted") << calendarEvent("e1", "Standup", atNoon(), other, other,
                                                   {attendee("x@example.com", "accepted"), attendee(me, "accepted")})
                                  << "Attended Standup event";
        QTest::newRow("accepted after another status")
            << calendarEvent("e1", "Standup", atNoon(), other, other,
                             {attendee(me, "declined"), attendee(me, "accepted")})
            << "Attended Standup event";
        QTest::newRow("address in another case")
            << calendarEvent("e1", "Standup", atNoon(), "ME@example.com", other) << "";
        QTest::newRow("no attendees, no role") << calendarEvent("e1", "Standup", atNoon()) << "";
        QTest::newRow("start without date or time") << calendarEvent("e1", "Standup", QJsonObject{}, me) << "";
        // Untitled events read as Google Calendar shows them; a role the event does not name fits no one.
        QTest::newRow("untitled") << without(calendarEvent("e1", "", atNoon(), me), {"summary"})
                                  << "Attended (No title) event as a creator";
        QTest::newRow("title empty") << calendarEvent("e1", "", atNoon(), other, me)
                                     << "Attended (No title) event as an organiser";
        QJsonObject nullTitle = calendarEvent("e1", "", atNoon(), other, other, {attendee(me, "accepted")});
        nullTitle.insert("summary", QJsonValue());
        QTest::newRow("title null") << nullTitle << "Attended (No title) event";
        QTest::newRow("no organiser, created") << without(calendarEvent("e1", "Standup", atNoon(), me), {"organizer"})
                                               << "Attended Standup event as a creator";
        QTest::newRow("no creator, organised")
            << without(calendarEvent("e1", "Standup", atNoon(), other, me), {"creator"})
            << "Attended Standup event as an organiser";
        QTest::newRow("neither, accepted")
            << without(calendarEvent("e1", "Standup", atNoon(), other, other, {attendee(me, "accepted")}),
                       {"creator", "organizer"})
            << "Attended Standup event";
        QTest::newRow("no organiser, someone else's")
            << without(calendarEvent("e1", "Standup", atNoon(), other), {"organizer"}) << "";
        QJsonObject nullCreator = calendarEvent("e1", "Standup", atNoon(), me, me);
        nullCreator.insert("creator", QJsonValue());
        QTest::newRow("creator null, organised") << nullCreator << "Attended Standup event as an organiser";
        QTest::newRow("start unreadable")
            << calendarEvent("e1", "Standup", QJsonObject{{"dateTime", "5 March, noon"}}, me) << "";
    }

    // The user's role picks the rule; the label is the event's id; the date its start.
    void roles()
    {
        QFETCH(QJsonObject, event);
        QFETCH(QString, text);
        m_google->items = {event};
        const Result<QList<EventData>> result = pull();
        QVERIFY2(result.isSuccess(), qPrintable(result.isFailure() ? result.error().message() : ""));
        if (text.isEmpty()) {
            QCOMPARE(result.value().size(), 0);
            return;
        }
        QCOMPARE(texts(result.value()), QStringList{text});
        QCOMPARE(result.value().first().label, QStringLiteral("Google Calendar(e1)"));
        QCOMPARE(result.value().first().date, QDateTime(pulledDate, QTime(12, 0), Qt::LocalTime));
        QCOMPARE(m_integration->email(), me);
        QCOMPARE(m_google->server.requests().first().path, userPath);
        QCOMPARE(m_google->server.requests().first().header("authorization"),
                 QByteArray("Bearer token-Google Calendar"));
    }

    // The recorded answer: two timed events and an all-day one, all created by the user. The all-day event
    // belongs to its date in every zone; the timed ones to the local date of their start.
    void recordedEvents()
    {
        const QJsonObject answer = fixtureObject("google/events-list.json");
        m_google->items = answer.value("items").toArray();
        m_google->email = QStringLiteral("libgdata.test@googlemail.com");
        const QDate date(2014, 12, 20);
        QStringList expected;
        for (const QJsonValue item : m_google->items) {
            const QJsonObject start = item.toObject().value("start").toObject();
            const bool onDate =
                start.contains("date") ||
                QDateTime::fromString(start.value("dateTime").toString(), Qt::ISODate).toLocalTime().date() == date;
            if (onDate)
                expected << "Attended " + item.toObject().value("summary").toString() + " event as a creator";
        }
        const Result<QList<EventData>> result = pull(date);
        QVERIFY(result.isSuccess());
        QCOMPARE(texts(result.value()), expected);
        QVERIFY(texts(result.value()).contains("Attended Test Event 3 event as a creator"));
        const EventData allDay = result.value().at(expected.indexOf("Attended Test Event 3 event as a creator"));
        QCOMPARE(allDay.label, QStringLiteral("Google Calendar(e6kep3e08m15gsbbilvp0a35fg)"));
        QCOMPARE(allDay.date, QDateTime(date, QTime(0, 0), Qt::LocalTime));
    }

    // A recorded-shape answer with an untitled event of the user's, an event without organiser to which the user
    // accepted an invitation, one without organiser of someone else's, and one without creator that the user
    // organised: three entries, one of them untitled, and no failure.
    void untitledAndUnnamedRoles()
    {
        m_google->items = fixtureObject("google/events-untitled.json").value("items").toArray();
        const Result<QList<EventData>> result = pull();
        QVERIFY2(result.isSuccess(), qPrintable(result.isFailure() ? result.error().message() : ""));
        QCOMPARE(texts(result.value()),
                 (QStringList{"Attended (No title) event as a creator", "Attended Design review event",
                              "Attended Planning event as an organiser"}));
        QStringList labels;
        for (const EventData& event : result.value())
            labels << event.label.value_or(QString());
        QCOMPARE(labels, (QStringList{"Google Calendar(untitled0hold)", "Google Calendar(imported0review)",
                                      "Google Calendar(shared0planning)"}));
    }

    void window_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("timeMin");
        QTest::addColumn<QString>("timeMax");
        const QByteArray zone = qgetenv("TZ");
        QTest::newRow("today") << pulledDate << internetMoment(pulledDate, QTime(0, 0))
                               << internetMoment(pulledDate.addDays(1), QTime(0, 0));
        if (zone == "UTC")
            QTest::newRow("UTC") << pulledDate << "2026-03-05T00:00:00Z"
                                 << "2026-03-06T00:00:00Z";
        if (zone == "Etc/GMT-1")
            QTest::newRow("an hour east") << pulledDate << "2026-03-04T23:00:00Z"
                                          << "2026-03-05T23:00:00Z";
        if (zone == "Pacific/Kiritimati")
            QTest::newRow("fourteen hours east") << pulledDate << "2026-03-04T10:00:00Z"
                                                 << "2026-03-05T10:00:00Z";
        if (zone == "America/New_York") {
            QTest::newRow("five hours west") << pulledDate << "2026-03-05T05:00:00Z"
                                             << "2026-03-06T05:00:00Z";
            QTest::newRow("23-hour day") << QDate(2026, 3, 8) << "2026-03-08T05:00:00Z"
                                         << "2026-03-09T04:00:00Z";
            QTest::newRow("25-hour day") << QDate(2026, 11, 1) << "2026-11-01T04:00:00Z"
                                         << "2026-11-02T05:00:00Z";
        }
        if (zone == "Europe/Berlin") {
            QTest::newRow("23-hour day") << QDate(2026, 3, 29) << "2026-03-28T23:00:00Z"
                                         << "2026-03-29T22:00:00Z";
            QTest::newRow("25-hour day") << QDate(2026, 10, 25) << "2026-10-24T22:00:00Z"
                                         << "2026-10-25T23:00:00Z";
        }
    }

    // The events of the local day are asked for: local midnight to the next local midnight, as UTC instants.
    void window()
    {
        QFETCH(QDate, date);
        QFETCH(QString, timeMin);
        QFETCH(QString, timeMax);
        QVERIFY(pull(date).isSuccess());
        QCOMPARE(m_google->server.count(eventsPath), 1);
        const HttpRequest request = m_google->server.requests().last();
        QCOMPARE(request.path, eventsPath);
        QCOMPARE(request.query.queryItemValue("timeMin", QUrl::FullyDecoded), timeMin);
        QCOMPARE(request.query.queryItemValue("timeMax", QUrl::FullyDecoded), timeMax);
        QCOMPARE(request.query.queryItemValue("singleEvents"), QStringLiteral("true"));
        QCOMPARE(request.query.queryItemValue("orderBy"), QStringLiteral("startTime"));
        QCOMPARE(request.query.queryItems().size(), 4);
    }

    // All-day events belong to their date; timed ones to the local date of their start.
    void dayOfEvents()
    {
        m_google->items = {
            calendarEvent("allday", "Offsite", QJsonObject{{"date", "2026-03-05"}}, me),
            calendarEvent("nextday", "Offsite", QJsonObject{{"date", "2026-03-06"}}, me),
            calendarEvent("late", "Late", at(pulledDate, QTime(23, 30)), me),
            calendarEvent("after", "After", at(pulledDate.addDays(1), QTime(0, 30)), me),
            calendarEvent("before", "Before", at(pulledDate.addDays(-1), QTime(23, 59, 59)), me),
            calendarEvent("offset", "Offset",
                          QJsonObject{{"dateTime", QDateTime(pulledDate, QTime(6, 0), Qt::LocalTime)
                                                       .toOffsetFromUtc(3600 * 9)
                                                       .toString(Qt::ISODate)}},
                          me),
        };
        const Result<QList<EventData>> result = pull();
        QVERIFY(result.isSuccess());
        QStringList labels;
        for (const EventData& event : result.value())
            labels << *event.label;
        QCOMPARE(labels, (QStringList{"Google Calendar(allday)", "Google Calendar(late)", "Google Calendar(offset)"}));
        QCOMPARE(result.value().first().date, pulledDate.startOfDay(Qt::LocalTime));
        QCOMPARE(result.value().first().date.toLocalTime().time(), QTime(0, 0));
    }

    // Occurrences of a recurring meeting come with their own ids; the same id twice gives one entry.
    void occurrencesAndRepeats()
    {
        m_google->items = {calendarEvent("weekly_20260305T0900", "Sync", atNoon(), me),
                           calendarEvent("weekly_20260305T1500", "Sync", atNoon(), me),
                           calendarEvent("weekly_20260305T0900", "Sync", atNoon(), me)};
        const Result<QList<EventData>> result = pull();
        QVERIFY(result.isSuccess());
        QCOMPARE(result.value().size(), 2);
        QCOMPARE(result.value().at(1).label, QStringLiteral("Google Calendar(weekly_20260305T1500)"));
    }

    // The first row that fits decides even when its rule does not match; edits apply at the next pull; a
    // pattern that does not compile fails only the days that need it.
    void editedRules()
    {
        m_google->items = {calendarEvent("a", "Team sync", atNoon(), me, me),
                           calendarEvent("b", "Standup", atNoon(), me, me),
                           calendarEvent("c", "Review", at(pulledDate.addDays(1), QTime(10, 0)), "x@example.com",
                                         "x@example.com", {attendee(me, "accepted")})};
        QCOMPARE(texts(pull().value()),
                 (QStringList{"Attended Team sync event as a creator", "Attended Standup event as a creator"}));

        m_integration->createdEvent().setPattern(QStringLiteral("^Team"));
        m_integration->createdEvent().setTemplateText(QStringLiteral("Created a team event"));
        QCOMPARE(texts(pull().value()), QStringList{"Created a team event"});

        // The attended event lies on the next day, but its text is read for every event of the answer.
        m_integration->attendedEvent().setPattern(QStringLiteral("("));
        const Result<QList<EventData>> broken = pull();
        QVERIFY(broken.isFailure());
        m_google->items = {calendarEvent("a", "Team sync", atNoon(), me, me)};
        QCOMPARE(texts(pull().value()), QStringList{"Created a team event"});
    }

    void malformed_data()
    {
        QTest::addColumn<QJsonArray>("items");
        QTest::addColumn<QString>("message");
        QJsonObject summaryNumber = calendarEvent("a", "S", atNoon(), me);
        summaryNumber.insert("summary", 7);
        QTest::newRow("summary a number")
            << QJsonArray{calendarEvent("x", "S", atNoon()), summaryNumber}
            << "Google Calendar's answer could not be read: events.items[1].summary is a number, not a string";
        QTest::newRow("attendee without address")
            << QJsonArray{calendarEvent("a", "S", atNoon(), me, me, {QJsonObject{{"responseStatus", "accepted"}}})}
            << "Google Calendar's answer could not be read: events.items[0].attendees[0].email is missing";
        QJsonObject badStart = calendarEvent("a", "S", QJsonObject{{"dateTime", 20260305}}, me);
        QTest::newRow("start a number")
            << QJsonArray{badStart}
            << "Google Calendar's answer could not be read: events.items[0].start.dateTime is a number, not a string";
        QJsonObject creatorText = calendarEvent("a", "S", atNoon(), me);
        creatorText.insert("creator", "me@example.com");
        QTest::newRow("creator a string")
            << QJsonArray{creatorText}
            << "Google Calendar's answer could not be read: events.items[0].creator is a string, not an object";
        QJsonObject organizerWithoutAddress = calendarEvent("a", "S", atNoon(), me);
        organizerWithoutAddress.insert("organizer", QJsonObject{{"displayName", "Team"}});
        QTest::newRow("organiser without address")
            << QJsonArray{organizerWithoutAddress}
            << "Google Calendar's answer could not be read: events.items[0].organizer.email is missing";
    }

    void malformed()
    {
        QFETCH(QJsonArray, items);
        QFETCH(QString, message);
        m_google->items = items;
        const Result<QList<EventData>> result = pull();
        QVERIFY(result.isFailure());
        QCOMPARE(result.error().message(), message);
    }

    void failures()
    {
        m_google->items = {calendarEvent("a", "S", atNoon(), me)};
        m_google->eventsStatus = 500;
        QVERIFY(pull().isFailure());

        m_google->server.setHandler([](const HttpRequest&) { return HttpResponse::json(200, R"({"email": 7})"); });
        const Result<QList<EventData>> result = pull();
        QVERIFY(result.isFailure());
        QCOMPARE(result.error().message(),
                 QStringLiteral("Google Calendar's answer could not be read: user.email is a number, not a string"));
    }

    // Two pulls at once for two accounts: each reads the events with its own address.
    void concurrentPullsKeepTheirAddress()
    {
        m_google->items = {calendarEvent("a", "Mine", atNoon(), me)};
        int answered = 0;
        m_google->server.setHandler([&](const HttpRequest& request) {
            if (request.path == userPath)
                return HttpResponse::json(
                    200, json(QJsonObject{{"email", answered++ == 0 ? me : QStringLiteral("other@example.com")}}));
            return HttpResponse::json(200, json(QJsonObject{{"items", m_google->items}}));
        });
        m_google->server.hold([](const HttpRequest& request) { return request.path == userPath; });
        auto first = std::make_shared<std::optional<Result<QList<EventData>>>>();
        auto second = std::make_shared<std::optional<Result<QList<EventData>>>>();
        for (const auto& outcome : {first, second})
            m_integration->pullEvents(DayKey(pulledDate)).observe([outcome](Result<QList<EventData>> result) {
                GuiThread::async([outcome, result] { *outcome = result; });
            });
        QVERIFY(QTest::qWaitFor(
            [&] { return m_google->server.waiting([](const HttpRequest& r) { return r.path == userPath; }) == 2; },
            10'000));
        m_google->server.releaseHeld();
        QVERIFY(QTest::qWaitFor([&] { return first->has_value() && second->has_value(); }, 20'000));
        QVERIFY(first->value().isSuccess() && second->value().isSuccess());
        QCOMPARE(first->value().value().size() + second->value().value().size(), 1);
        QVERIFY(m_integration->email().has_value());
    }
};

LEDGERLY_TEST_MAIN(TestGoogleCalendarPull)
#include "tst_google_calendar_pull.moc"
