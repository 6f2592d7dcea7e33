#pragma once

#include "integrations/Integration.h"

namespace ledgerly {

class EventConfiguration;

// Google Calendar: the events of the user's primary calendar that the user created, organised or accepted.
// Signs in through the loopback redirect (http://127.0.0.1 on a free port) with PKCE, as Google asks of
// desktop apps, and renews its token on 403 answers as on 401.
class GoogleCalendarIntegration final : public Integration
{
    Q_OBJECT
public:
    explicit GoogleCalendarIntegration(const InfoDictionary& info, QObject* parent = nullptr);

    static Parameters parameters();

    // The three rules, each one instance for the whole program, created on first use (thread-safe).
    static EventConfiguration& createdEvent();
    static EventConfiguration& organizedEvent();
    static EventConfiguration& attendedEvent();
};

} // namespace ledgerly
