#include "integrations/GoogleCalendarIntegration.h"

#include "integrations/EventConfiguration.h"
#include "integrations/EventLabels.h"
#include "integrations/InternetDateTime.h"
#include "platform/oauth2/OAuth2Client.h"

#include <QMutexLocker>
#include <vector>

namespace ledgerly {

using namespace GoogleCalendarRecords;

Integration::Parameters GoogleCalendarIntegration::parameters()
{
    Parameters p;
    p.name = QStringLiteral("Google Calendar");
    p.baseURL = QStringLiteral("https://www.googleapis.com");
    p.authorizeURL = QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth");
    p.tokenURL = QStringLiteral("https://oauth2.googleapis.com/token");
    p.scopes = {QStringLiteral("https://www.googleapis.com/auth/calendar.readonly"),
                QStringLiteral("https://www.googleapis.com/auth/userinfo.email")};
    p.secretInBody = false;
    p.apiHost = QStringLiteral("https://www.googleapis.com");
    p.treat403As401 = true;
    // Google ended the out-of-band redirect; desktop clients receive the code on a loopback port.
    p.redirectURIs = {QStringLiteral("http://127.0.0.1")};
    p.setupSteps = tr("Make an OAuth client of type \"Desktop app\" in the Google Cloud console (APIs & Services, "
                      "Credentials) for a project with the Google Calendar API turned on, then copy its client ID "
                      "and secret here. Ledgerly receives the answer on 127.0.0.1.");
    return p;
}

GoogleCalendarIntegration::GoogleCalendarIntegration(const ClientConfig& info, const OAuth2Services& services,
                                                     QObject* parent)
    : Integration(parameters(), info, services, parent)
    , m_createdEvent(new EventConfiguration(QStringLiteral("Created Event"), QStringLiteral("summary"),
                                            QStringLiteral("(?<summary>.*)"),
                                            QStringLiteral("Attended $summary event as a creator"), this))
    , m_organizedEvent(new EventConfiguration(QStringLiteral("Organized Event"), QStringLiteral("summary"),
                                              QStringLiteral("(?<summary>.*)"),
                                              QStringLiteral("Attended $summary event as an organiser"), this))
    , m_attendedEvent(new EventConfiguration(QStringLiteral("Attended Event"), QStringLiteral("summary"),
                                             QStringLiteral("(?<summary>.*)"),
                                             QStringLiteral("Attended $summary event"), this))
{
    setEventConfigurationList({m_createdEvent, m_organizedEvent, m_attendedEvent});
}

GoogleCalendarIntegration::~GoogleCalendarIntegration()
{
    cancelPulls();
}

} // namespace ledgerly

namespace ledgerly {

std::optional<QString> GoogleCalendarIntegration::email() const
{
    QMutexLocker lock(&m_emailMutex);
    return m_email;
}

void GoogleCalendarIntegration::setEmail(const QString& email)
{
    QMutexLocker lock(&m_emailMutex);
    m_email = email;
}

QList<CalendarListEntry> GoogleCalendarIntegration::calendarList()
{
    return {CalendarListEntry{QStringLiteral("primary")}};
}

QMap<QString, QString> GoogleCalendarIntegration::eventsParameters(const DayKey& day)
{
    return {
        {QStringLiteral("singleEvents"), QStringLiteral("true")},
        {QStringLiteral("orderBy"), QStringLiteral("startTime")},
        {QStringLiteral("timeMin"), InternetDateTime::write(day.localStart())},
        {QStringLiteral("timeMax"), InternetDateTime::write(day.localEnd())},
    };
}

Future<QList<EventData>> GoogleCalendarIntegration::pullEvents(const DayKey& day)
{
    struct Fetched
    {
        QString email;
        QList<Event> events;
    };
    // Each step that uses the integration runs inside its token, which its destructor cancels and awaits.
    const CancellationToken& token = pullToken();
    return fetchUser()
        .flatMap(
            token,
            [this](User user) {
                setEmail(user.email);
                return Future<std::pair<QString, QList<CalendarListEntry>>>::fromValue({user.email, calendarList()});
            })
        .flatMap(token,
                 [this, day](std::pair<QString, QList<CalendarListEntry>> step) {
                     std::vector<Future<Events>> requests;
                     for (const CalendarListEntry& calendar : step.second)
                         requests.push_back(fetchEvents(calendar.id, day));
                     return Future<Events>::whenAll(std::move(requests))
                         .map([email = step.first](std::vector<Events> answers) {
                             Fetched fetched{email, {}};
                             for (Events& answer : answers)
                                 fetched.events.append(std::move(answer.items));
                             return fetched;
                         });
                 })
        .map(token,
             [this, day](Fetched fetched) -> Result<Fetched> {
                 Result<QList<Event>> kept = eventsOfDay(fetched.events, day, fetched.email);
                 if (kept.isFailure())
                     return kept.error();
                 return Fetched{fetched.email, std::move(kept).value()};
             })
        .map(token, [this](Fetched fetched) { return makeEventData(fetched.events, fetched.email); });
}

Future<User> GoogleCalendarIntegration::fetchUser() const
{
    return fetchBody(QStringLiteral("oauth2/v1/userinfo")).map([](QByteArray body) { return decodeUser(body); });
}

Future<Events> GoogleCalendarIntegration::fetchEvents(const QString& calendarId, const DayKey& day) const
{
    return fetchBody(QStringLiteral("calendar/v3/calendars/") + calendarId + QStringLiteral("/events"),
                     eventsParameters(day))
        .map([](QByteArray body) { return decodeEvents(body); });
}

QString GoogleCalendarIntegration::summary(const Event& event)
{
    return EventLabels::meetingTitle(event.summary);
}

Result<std::optional<QString>> GoogleCalendarIntegration::entryText(const Event& event, const QString& email) const
{
    if (event.creator && event.creator->email == email)
        return m_createdEvent->apply(summary(event));
    if (event.organizer && event.organizer->email == email)
        return m_organizedEvent->apply(summary(event));
    for (const Attendee& attendee : event.attendees.value_or(QList<Attendee>{})) {
        if (attendee.email == email && attendee.responseStatus == QLatin1String("accepted"))
            return m_attendedEvent->apply(summary(event));
    }
    return std::optional<QString>();
}

std::optional<QDateTime> GoogleCalendarIntegration::startDate(const Event& event)
{
    if (event.start.date) {
        const QDate date = QDate::fromString(*event.start.date, QStringLiteral("yyyy-MM-dd"));
        if (!date.isValid())
            return std::nullopt;
        // startOfDay: where a daylight-saving change skips midnight, the day starts at the first moment it has.
        return date.startOfDay(Qt::LocalTime);
    }
    if (event.start.dateTime)
        return InternetDateTime::parse(*event.start.dateTime);
    return std::nullopt;
}

Result<QList<Event>> GoogleCalendarIntegration::eventsOfDay(const QList<Event>& events, const DayKey& day,
                                                            const QString& email) const
{
    QList<Event> kept;
    for (const Event& event : events) {
        const Result<std::optional<QString>> text = entryText(event, email);
        if (text.isFailure())
            return text.error();
        const std::optional<QDateTime> start = startDate(event);
        if (text.value() && start && dayStart(*start) == day)
            kept.append(event);
    }
    return kept;
}

Result<QList<EventData>> GoogleCalendarIntegration::makeEventData(const QList<Event>& events,
                                                                  const QString& email) const
{
    QList<EventData> made;
    for (const Event& event : events) {
        const Result<std::optional<QString>> text = entryText(event, email);
        if (text.isFailure())
            return text.error();
        const std::optional<QDateTime> start = startDate(event);
        // A rule edited since the first reading may no longer match.
        if (!text.value() || !start)
            continue;
        EventData data;
        data.label = QStringLiteral("Google Calendar(") + event.id + QLatin1Char(')');
        data.text = *text.value();
        data.date = *start;
        // A timed event is a meeting another calendar may hold too; an all-day one is not.
        if (event.start.dateTime)
            data.meeting = EventLabels::meetingKey(*start, summary(event));
        made.append(std::move(data));
    }
    return uniqued(made);
}

} // namespace ledgerly
