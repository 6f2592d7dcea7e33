#pragma once

#include "integrations/Integration.h"
#include "integrations/Microsoft365Records.h"

#include <QByteArray>
#include <QList>
#include <optional>

namespace ledgerly {

class EventConfiguration;

// Microsoft 365: the events of the user's Outlook calendar that the user organised or accepted, through
// Microsoft Graph.
//
// Signs in with the Microsoft identity platform as a public client (authorization code with PKCE, no secret)
// through the loopback redirect, scopes Calendars.Read and offline_access. A pull reads the calendar view of
// the local day (local midnight to the next, as UTC instants), every page by @odata.nextLink, with the moments
// in UTC (Prefer: outlook.timezone), keeps the events that start on the local day and in which the user is the
// organiser or accepted (cancelled, declined and "free" ones give nothing), and makes one entry of each. An event
// that cannot be read costs only itself and a line in the alert. Every step after an answer runs on the worker
// thread that received it.
class Microsoft365Integration final : public Integration
{
    Q_OBJECT
public:
    explicit Microsoft365Integration(const ClientConfig& info, const OAuth2Services& services,
                                     QObject* parent = nullptr);
    ~Microsoft365Integration() override;

    static Parameters parameters();

    // The two rules, children of the integration read from the settings.
    EventConfiguration& organizedEvent() const { return *m_organizedEvent; }
    EventConfiguration& attendedEvent() const { return *m_attendedEvent; }

    // Asks Graph for moments in UTC.
    QNetworkRequest makeRequest(const QUrl& url) const override;

    Future<QList<EventData>> pullEvents(const DayKey& day) override;
    // Nothing is sent before the future is observed. Fails as a whole when a page or a rule fails; its notices
    // name the events that could not be read.
    Future<PulledDay> pullDay(const DayKey& day) override;

    // The query of the first page of day's calendar view.
    static QMap<QString, QString> calendarViewParameters(const DayKey& day);
    // The query items of the next page that a page's @odata.nextLink names ($skip or $skiptoken).
    static Result<std::optional<QMap<QString, QString>>> nextPageQuery(const QByteArray& body);
    // The moment the event starts: local midnight of an all-day event's date; nothing when it cannot be read.
    static std::optional<QDateTime> startDate(const Microsoft365Records::Event& event);
    // The entry text of event: the organiser's rule, or the attendee's for an accepted event; nothing for a
    // cancelled, free or unaccepted event, or when the rule does not match. Fails when the rule does not compile.
    Result<std::optional<QString>> entryText(const Microsoft365Records::Event& event) const;
    // The entries of the pages' events that start on day, and the alert's line for those that could not be read.
    Result<PulledDay> makeEventData(const QList<QByteArray>& pages, const DayKey& day) const;

private:
    EventConfiguration* m_organizedEvent;
    EventConfiguration* m_attendedEvent;
};

} // namespace ledgerly
