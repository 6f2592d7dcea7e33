#pragma once

#include "integrations/GoogleCalendarRecords.h"
#include "integrations/Integration.h"

#include <QDateTime>
#include <QMutex>
#include <optional>

namespace ledgerly {

class EventConfiguration;

// Google Calendar: the events of the user's primary calendar that the user created, organised or accepted.
// Signs in through the loopback redirect (http://127.0.0.1 on a free port) with PKCE, as Google asks of
// desktop apps, and renews its token on 403 answers as on 401.
//
// A pull asks for the user's e-mail address, then for the events of the pulled local day (local midnight to
// the next local midnight, whatever the day's length) of the primary calendar, and keeps the events whose
// start lies on that day and in which the user is creator, organiser or an attendee who accepted. Every step
// after an answer runs on the worker thread that received it; the address travels with the pull's values, so
// two pulls at once never read each other's.
class GoogleCalendarIntegration final : public Integration
{
    Q_OBJECT
public:
    explicit GoogleCalendarIntegration(const ClientConfig& info, const OAuth2Services& services,
                                       QObject* parent = nullptr);

    static Parameters parameters();

    // The three rules, each one instance for the whole program, created on first use (thread-safe).
    static EventConfiguration& createdEvent();
    static EventConfiguration& organizedEvent();
    static EventConfiguration& attendedEvent();

    // The address of the last user-info answer; absent before the first pull. Thread-safe.
    std::optional<QString> email() const;

    // Nothing is sent before the future is observed; every observation runs the whole pull again. Fails as a
    // whole, with no partial result, when any request, answer or rule fails.
    Future<QList<EventData>> pullEvents(const DayKey& day) override;

    // The calendars read: only the primary one, without asking the service for the list.
    static QList<GoogleCalendarRecords::CalendarListEntry> calendarList();
    // The query of the events request for day: the local day as UTC instants ("2026-03-05T23:00:00Z").
    static QMap<QString, QString> eventsParameters(const DayKey& day);

    // The steps of a pull after the answers, pure functions of their arguments and the rules (any thread).

    // The title the rules read: the event's summary, or "(No title)" (as Google Calendar shows it) for an
    // untitled event.
    static QString summary(const GoogleCalendarRecords::Event& event);
    // The entry text of event for the user with address email: the first row that fits decides (creator,
    // organiser, accepted attendee), even when its rule does not match; a role the event does not name fits
    // no one. Fails when the rule does not compile.
    static Result<std::optional<QString>> entryText(const GoogleCalendarRecords::Event& event, const QString& email);
    // The moment the event starts: local midnight of an all-day event's date, or its internet date-time;
    // nothing when the start has neither or cannot be read.
    static std::optional<QDateTime> startDate(const GoogleCalendarRecords::Event& event);
    static Result<QList<GoogleCalendarRecords::Event>> eventsOfDay(const QList<GoogleCalendarRecords::Event>& events,
                                                                   const DayKey& day, const QString& email);
    static Result<QList<EventData>> makeEventData(const QList<GoogleCalendarRecords::Event>& events,
                                                  const QString& email);

private:
    Future<GoogleCalendarRecords::User> fetchUser() const;
    Future<GoogleCalendarRecords::Events> fetchEvents(const QString& calendarId, const DayKey& day) const;
    void setEmail(const QString& email);

    mutable QMutex m_emailMutex;
    std::optional<QString> m_email;
};

} // namespace ledgerly
