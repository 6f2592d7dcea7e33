#include "integrations/ZoomIntegration.h"

#include "integrations/DayWindow.h"
#include "integrations/EventConfiguration.h"
#include "integrations/EventLabels.h"
#include "integrations/InternetDateTime.h"

namespace ledgerly {

using namespace ZoomRecords;

namespace {

// Zoom hands out at most 300 meetings a page; a day of more than 20 pages is cut there.
constexpr int pageSize = 300;
constexpr int maxPages = 20;

} // namespace

Integration::Parameters ZoomIntegration::parameters()
{
    Parameters p;
    p.name = QStringLiteral("Zoom");
    p.baseURL = QStringLiteral("https://api.zoom.us/v2");
    p.authorizeURL = QStringLiteral("https://zoom.us/oauth/authorize");
    p.tokenURL = QStringLiteral("https://zoom.us/oauth/token");
    // The scope the app is made with (Zoom grants what the app's settings name); asked for all the same, as
    // OAuth 2.0 clients do.
    p.scopes = {QStringLiteral("meeting:read:list_meetings")};
    // A public client: its ID goes in the token request's body with the PKCE verifier, and no secret anywhere.
    p.secretInBody = true;
    p.needsClientSecret = false;
    // Zoom matches a loopback redirect on any port.
    p.redirectURIs = {QStringLiteral("http://127.0.0.1/oauth2/Zoom")};
    p.setupSteps = tr("Make a general app at the Zoom App Marketplace (Develop, Build App), managed by the user, "
                      "with the redirect URL http://127.0.0.1/oauth2/Zoom and the scope "
                      "meeting:read:list_meetings; turn on \"Use Public Client OAuth\" under App Credentials and copy "
                      "its public client ID here. Ledgerly needs no client secret for Zoom.");
    return p;
}

ZoomIntegration::ZoomIntegration(const ClientConfig& info, const OAuth2Services& services, QObject* parent)
    : Integration(parameters(), info, services, parent)
    , m_hostedMeeting(new EventConfiguration(QStringLiteral("Hosted Zoom Meeting"), QStringLiteral("topic"),
                                             QStringLiteral("(?<meeting>.*)"), QStringLiteral("Hosted $meeting"), this))
{
    setEventConfigurationList({m_hostedMeeting});
}

ZoomIntegration::~ZoomIntegration()
{
    cancelPulls();
}

QMap<QString, QString> ZoomIntegration::meetingsParameters(const DayKey& day)
{
    QMap<QString, QString> parameters = DayWindow::widenedRange(day, QStringLiteral("from"), QStringLiteral("to"));
    parameters.insert(QStringLiteral("type"), QStringLiteral("previous_meetings"));
    parameters.insert(QStringLiteral("page_size"), QString::number(pageSize));
    return parameters;
}

QString ZoomIntegration::ruleValue(const Meeting& meeting)
{
    const QString title = EventLabels::meetingTitle(meeting.topic);
    if (!meeting.duration || *meeting.duration <= 0)
        return title;
    return tr("%1 (%2 min)").arg(title).arg(*meeting.duration);
}

Future<QList<EventData>> ZoomIntegration::pullEvents(const DayKey& day)
{
    return pullDay(day).map([](PulledDay pulled) { return std::move(pulled.events); });
}

Future<PulledDay> ZoomIntegration::pullDay(const DayKey& day)
{
    const auto next = [](const QByteArray& body) -> Result<std::optional<QMap<QString, QString>>> {
        Result<MeetingPage> page = decodeMeetingPage(body);
        if (page.isFailure())
            return page.error();
        const QString token = page.value().next_page_token.value_or(QString());
        if (token.isEmpty())
            return std::optional<QMap<QString, QString>>();
        return std::optional(QMap<QString, QString>{{QStringLiteral("next_page_token"), token}});
    };
    return fetchTokenPages(QStringLiteral("users/me/meetings"), meetingsParameters(day), next, maxPages)
        .map(pullToken(), [this, day](QList<QByteArray> pages) { return makeEventData(pages, day); });
}

Result<PulledDay> ZoomIntegration::makeEventData(const QList<QByteArray>& pages, const DayKey& day) const
{
    QList<EventData> made;
    QList<UnreadableItem> unreadable;
    for (const QByteArray& body : pages) {
        Result<MeetingPage> page = decodeMeetingPage(body);
        if (page.isFailure())
            return page.error();
        for (const QJsonValue& value : page.value().meetings) {
            Result<Meeting> meeting = decodeMeeting(value);
            if (meeting.isFailure()) {
                unreadable << UnreadableItem{
                    UnreadableItems::recordName(value, QStringLiteral("topic"), tr("a meeting")),
                    meeting.error().message()};
                continue;
            }
            // A recurring meeting without a fixed time has no start, and no day.
            const std::optional<QDateTime> start =
                meeting.value().start_time ? InternetDateTime::parse(*meeting.value().start_time) : std::nullopt;
            if (!start || dayStart(*start) != day)
                continue;
            Result<std::optional<QString>> text = m_hostedMeeting->apply(ruleValue(meeting.value()));
            if (text.isFailure())
                return text.error();
            if (!text.value())
                continue;
            EventData data;
            // One entry per meeting and start: a recurring meeting keeps its id from one time to the next.
            data.label = QStringLiteral("Zoom(Meeting#%1@").arg(meeting.value().id) +
                         start->toUTC().toString(Qt::ISODate) + QLatin1Char(')');
            data.text = *text.value();
            data.date = *start;
            data.meeting = EventLabels::meetingKey(*start, EventLabels::meetingTitle(meeting.value().topic));
            made.append(std::move(data));
        }
    }
    return UnreadableItems::pulledDay(name(), made, unreadable);
}

} // namespace ledgerly
