#pragma once

#include <QCoreApplication>
#include <QString>
#include <functional>

namespace ledgerly {

class AlertContext;
class IntegrationStore;

// Where a URL handed to Ledgerly (a second launch with a URL) goes. OAuth redirects of the ledgerly: scheme go to
// IntegrationStore::handleRedirect, and a failed sign-in to the alert; a redirect no sign-in waits for is only
// logged. Any other URL of the scheme opens the popover; URLs of other schemes are ignored.
class URLRouter
{
    Q_DECLARE_TR_FUNCTIONS(URLRouter)
public:
    // openPopover opens the popover unless it is open.
    URLRouter(IntegrationStore& integrations, AlertContext& alert, std::function<void()> openPopover);

    void route(const QString& text);

private:
    IntegrationStore& m_integrations;
    AlertContext& m_alert;
    std::function<void()> m_openPopover;
};

} // namespace ledgerly
