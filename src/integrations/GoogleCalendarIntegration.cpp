#include "integrations/GoogleCalendarIntegration.h"

#include "integrations/EventConfiguration.h"
#include "platform/oauth2/OAuth2Client.h"

namespace ledgerly {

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
    // Google ended the out-of-band redirect; desktop clients receive the code on a loopback port.
    p.redirectURIs = {QStringLiteral("http://127.0.0.1")};
    return p;
}

EventConfiguration& GoogleCalendarIntegration::createdEvent()
{
    static EventConfiguration rule(QStringLiteral("Created Event"), QStringLiteral("summary"),
                                   QStringLiteral("(?<summary>.*)"),
                                   QStringLiteral("Attended $summary event as a creator"));
    return rule;
}

EventConfiguration& GoogleCalendarIntegration::organizedEvent()
{
    static EventConfiguration rule(QStringLiteral("Organized Event"), QStringLiteral("summary"),
                                   QStringLiteral("(?<summary>.*)"),
                                   QStringLiteral("Attended $summary event as an organiser"));
    return rule;
}

EventConfiguration& GoogleCalendarIntegration::attendedEvent()
{
    static EventConfiguration rule(QStringLiteral("Attended Event"), QStringLiteral("summary"),
                                   QStringLiteral("(?<summary>.*)"), QStringLiteral("Attended $summary event"));
    return rule;
}

GoogleCalendarIntegration::GoogleCalendarIntegration(const InfoDictionary& info, QObject* parent)
    : Integration(parameters(), info, parent)
{
    client()->setTreat403As401(true);
    setEventConfigurationList({&createdEvent(), &organizedEvent(), &attendedEvent()});
}

} // namespace ledgerly
