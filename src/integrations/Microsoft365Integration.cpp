/*
 * Reads one local day of the user's calendar through Microsoft Graph's calendarView and turns
 * qualifying events into entries. pullDay fetches the first page with calendarViewParameters and
 * follows further pages through nextPageQuery. makeEventData then decodes every page, reads each
 * event on its own, drops events that start on another day, and asks entryText which of the two
 * EventConfiguration rules applies. Both rules are children of the integration, created in the
 * constructor and registered organiser first. makeRequest adds the UTC preference to every request
 * the integration sends.
 */
#include "integrations/Microsoft365Integration.h"

#include "integrations/EventConfiguration.h"
#include "integrations/EventLabels.h"
#include "integrations/InternetDateTime.h"
#include "integrations/UnreadableItems.h"

#include <QUrlQuery>

namespace ledgerly {

using namespace Microsoft365Records;

namespace {

// Graph hands out at most 100 events a page here; a day of more than 20 pages is cut there.
constexpr int pageSize = 100;
constexpr int maxPages = 20;

} // namespace

Integration::Parameters Microsoft365Integration::parameters()
{
    Parameters p;
    p.name = QStringLiteral("Microsoft 365");
    p.baseURL = QStringLiteral("https://graph.microsoft.com/v1.0");
    p.authorizeURL = QStringLiteral("https://login.microsoftonline.com/common/oauth2/v2.0/authorize");
    p.tokenURL = QStringLiteral("https://login.microsoftonline.com/common/oauth2/v2.0/token");
    p.scopes = {QStringLiteral("Calendars.Read"), QStringLiteral("offline_access")};
    // A public client: its ID goes in the token request's body with the PKCE verifier, and no secret anywhere.
    p.secretInBody = true;
    p.needsClientSecret = false;
    // The identity platform matches a loopback redirect of a desktop client on any port.
    p.redirectURIs = {QStringLiteral("http://127.0.0.1/oauth2/Microsoft365")};
    p.setupSteps = tr("Register an application in the Microsoft Entra admin center (App registrations) for accounts "
                      "in any organisation and personal Microsoft accounts, add the platform \"Mobile and desktop "
                      "applications\" with the redirect URI http://127.0.0.1/oauth2/Microsoft365 and the delegated "
                      "Microsoft Graph permission Calendars.Read, then copy its application (client) ID here. "
                      "Ledgerly needs no client secret for Microsoft 365.");
    return p;
}

// Both rules start with the pattern (?<subject>.*), which matches any subject, and with a template
// that names $subject.
Microsoft365Integration::Microsoft365Integration(const ClientConfig& info, const OAuth2Services& services,
                                                 QObject* parent)
    : Integration(parameters(), info, services, parent)
    , m_organizedEvent(new EventConfiguration(QStringLiteral("Organized Microsoft 365 Event"),
                                              QStringLiteral("subject"), QStringLiteral("(?<subject>.*)"),
                                              QStringLiteral("Attended $subject event as an organiser"), this))
    , m_attendedEvent(new EventConfiguration(QStringLiteral("Attended Microsoft 365 Event"), QStringLiteral("subject"),
                                             QStringLiteral("(?<subject>.*)"),
                                             QStringLiteral("Attended $subject event"), this))
{
    setEventConfigurationList({m_organizedEvent, m_attendedEvent});
}

Microsoft365Integration::~Microsoft365Integration()
{
    cancelPulls();
}

QNetworkRequest Microsoft365Integration::makeRequest(const QUrl& url) const
{
    QNetworkRequest request = Integration::makeRequest(url);
    // moment also reads other zones from each timeZone field, so this header only decides which
    // zone the answers are written in.
    request.setRawHeader("Prefer", "outlook.timezone=\"UTC\"");
    return request;
}

QMap<QString, QString> Microsoft365Integration::calendarViewParameters(const DayKey& day)
{
    // Start and end are the local day's bounds written as internet date-times. $top asks for
    // pageSize events a page, and $select names the fields the Event record reads.
    return {
        {QStringLiteral("startDateTime"), InternetDateTime::write(day.localStart())},
        {QStringLiteral("endDateTime"), InternetDateTime::write(day.localEnd())},
        {QStringLiteral("$top"), QString::number(pageSize)},
        {QStringLiteral("$select"),
         QStringLiteral("subject,start,end,isAllDay,isCancelled,isOrganizer,showAs,responseStatus")},
    };
}

Result<std::optional<QMap<QString, QString>>> Microsoft365Integration::nextPageQuery(const QByteArray& body)
{
    Result<EventPage> page = decodeEventPage(body);
    if (page.isFailure())
        return page.error();
    // No nextLink marks the last page: an empty optional ends the paging without an error.
    if (!page.value().nextLink)
        return std::optional<QMap<QString, QString>>();
    // Only $skip and $skiptoken are copied from the fully decoded link; for example, a link ending
    // in ?$skip=100 gives {"$skip": "100"}.
    const QUrlQuery query(QUrl(*page.value().nextLink).query(QUrl::FullyDecoded));
    QMap<QString, QString> next;
    for (const QString& key : {QStringLiteral("$skip"), QStringLiteral("$skiptoken")}) {
        if (query.hasQueryItem(key))
            next.insert(key, query.queryItemValue(key, QUrl::FullyDecoded));
    }
    if (next.isEmpty())
        return Error(tr("Microsoft 365's next page of events could not be followed: its address names no page."));
    return std::optional(next);
}

std::optional<QDateTime> Microsoft365Integration::startDate(const Event& event)
{
    const std::optional<QDateTime> start = moment(event.start);
    // A timed event, or a start that cannot be read, is returned as it is.
    if (!start || !event.isAllDay.value_or(false))
        return start;
    // An all-day event holds its dates wherever the user is: the day starts at the first moment it has here.
    return start->date().startOfDay(Qt::LocalTime);
}

Result<std::optional<QString>> Microsoft365Integration::entryText(const Event& event) const
{
    // Cancelled and "free" events give nothing before any rule is consulted, even when the user
    // organised them.
    if (event.isCancelled.value_or(false) || event.showAs == QLatin1String("free"))
        return std::optional<QString>();
    const QString subject = EventLabels::meetingTitle(event.subject);
    if (event.isOrganizer.value_or(false))
        return m_organizedEvent->apply(subject);
    if (event.responseStatus && event.responseStatus->response == QLatin1String("accepted"))
        return m_attendedEvent->apply(subject);
    // Any response other than accepted, or no response at all, ends here with nothing.
    return std::optional<QString>();
}

Future<QList<EventData>> Microsoft365Integration::pullEvents(const DayKey& day)
{
    return pullDay(day).map([](PulledDay pulled) { return std::move(pulled.events); });
}

Future<PulledDay> Microsoft365Integration::pullDay(const DayKey& day)
{
    return fetchTokenPages(QStringLiteral("me/calendarView"), calendarViewParameters(day), &nextPageQuery, maxPages)
        .map(pullToken(), [this, day](QList<QByteArray> pages) { return makeEventData(pages, day); });
}

Result<PulledDay> Microsoft365Integration::makeEventData(const QList<QByteArray>& pages, const DayKey& day) const
{
    QList<EventData> made;
    QList<UnreadableItem> unreadable;
    for (const QByteArray& body : pages) {
        Result<EventPage> page = decodeEventPage(body);
        // A page that is not a readable event page fails the whole day, whereas a single event
        // that does not fit only adds an unreadable line.
        if (page.isFailure())
            return page.error();
        for (const QJsonValue& value : page.value().value) {
            Result<Event> event = decodeEvent(value);
            // A failed decode and an unreadable start both end in the unreadable list; the reason
            // given is the decode's problem when there is one.
            const std::optional<QDateTime> start = event.isSuccess() ? startDate(event.value()) : std::nullopt;
            if (!start) {
                unreadable << UnreadableItem{
                    UnreadableItems::recordName(value, QStringLiteral("subject"), tr("an event")),
                    event.isFailure() ? event.error().message() : tr("its start cannot be read")};
                continue;
            }
            // The calendar view also returns events that only overlap the day, such as one that
            // started the evening before; they are dropped here, so each event counts only on its
            // starting day.
            if (dayStart(*start) != day)
                continue;
            Result<std::optional<QString>> text = entryText(event.value());
            if (text.isFailure())
                return text.error();
            if (!text.value())
                continue;
            EventData data;
            // Example: an event with id "AAMk1" gets the label "Microsoft 365(AAMk1)".
            data.label = QStringLiteral("Microsoft 365(") + event.value().id + QLatin1Char(')');
            data.text = *text.value();
            data.date = *start;
            // All-day events get no meeting key; only timed events carry one, built from their
            // start and their cleaned title.
            if (!event.value().isAllDay.value_or(false))
                data.meeting = EventLabels::meetingKey(*start, EventLabels::meetingTitle(event.value().subject));
            made.append(std::move(data));
        }
    }
    return UnreadableItems::pulledDay(name(), made, unreadable);
}

} // namespace ledgerly
