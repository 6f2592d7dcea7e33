#pragma once

#include "integrations/Integration.h"

namespace ledgerly {

// Slack, listed and authorisable, whose activity Ledgerly does not read yet: no rules, a pull yields nothing.
class SlackIntegration final : public Integration
{
    Q_OBJECT
public:
    explicit SlackIntegration(const ClientConfig& info, const OAuth2Services& services, QObject* parent = nullptr);

    static Parameters parameters();
};

} // namespace ledgerly
