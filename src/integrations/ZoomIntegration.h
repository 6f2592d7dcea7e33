#pragma once

#include "integrations/Integration.h"

namespace ledgerly {

// Zoom, listed and authorisable, whose activity Ledgerly does not read yet: no rules, a pull yields nothing.
class ZoomIntegration final : public Integration
{
    Q_OBJECT
public:
    explicit ZoomIntegration(const ClientConfig& info, const OAuth2Services& services, QObject* parent = nullptr);

    static Parameters parameters();
};

} // namespace ledgerly
