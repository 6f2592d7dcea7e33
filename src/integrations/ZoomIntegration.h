#pragma once

#include "integrations/Integration.h"
#include "integrations/UnreadableItems.h"
#include "integrations/ZoomRecords.h"

#include <QByteArray>
#include <QList>

namespace ledgerly {

class EventConfiguration;

// Zoom: the meetings the user hosted on the local day, through the REST API v2.
//
// Signs in as a public client with PKCE (Zoom's public client ID, no secret) through the loopback redirect,
// which Zoom matches on any port. A pull asks for the user's previous meetings from the day before the local
// day to the day after it (Zoom reads the dates in the user's zone), every page by next_page_token, keeps those
// that started on the local day and gives each one entry through the "Hosted Zoom Meeting" rule, which reads
// "Weekly sync (45 min)". A meeting that cannot be read costs only itself and a line in the alert. Every step
// after an answer runs on the worker thread that received it.
class ZoomIntegration final : public Integration
{
    Q_OBJECT
public:
    explicit ZoomIntegration(const ClientConfig& info, const OAuth2Services& services, QObject* parent = nullptr);
    ~ZoomIntegration() override;

    static Parameters parameters();

    // The rule of a hosted meeting; a child of the integration read from the settings.
    EventConfiguration& hostedMeeting() const { return *m_hostedMeeting; }

    Future<QList<EventData>> pullEvents(const DayKey& day) override;
    // Nothing is sent before the future is observed. Fails as a whole when a page or the rule fails; its
    // notices name the meetings that could not be read.
    Future<PulledDay> pullDay(const DayKey& day) override;

    // The query of the first page of day's meetings.
    static QMap<QString, QString> meetingsParameters(const DayKey& day);
    // What the rule reads of a meeting: its topic, with the minutes it was scheduled for ("Weekly sync (45 min)").
    static QString ruleValue(const ZoomRecords::Meeting& meeting);
    // The entries of the pages' meetings that started on day, and the alert's line for those that could not be
    // read. Fails when a page cannot be read or the rule does not compile.
    Result<PulledDay> makeEventData(const QList<QByteArray>& pages, const DayKey& day) const;

private:
    EventConfiguration* m_hostedMeeting;
};

} // namespace ledgerly
