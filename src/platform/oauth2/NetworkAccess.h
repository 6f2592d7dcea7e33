#pragma once

#include <memory>

class QNetworkAccessManager;

namespace ledgerly {

// The one network access manager the services share, made when the first request goes out: most starts of a
// tray utility never talk to a service, and the manager costs the start half a megabyte. GUI thread only.
class NetworkAccess final
{
public:
    // Makes its own manager when first asked.
    NetworkAccess();
    // Hands out manager, not owned, which must outlive this (tests and benchmarks bring their own).
    explicit NetworkAccess(QNetworkAccessManager& manager);
    ~NetworkAccess();
    NetworkAccess(const NetworkAccess&) = delete;
    NetworkAccess& operator=(const NetworkAccess&) = delete;

    QNetworkAccessManager& manager();

private:
    std::unique_ptr<QNetworkAccessManager> m_owned;
    QNetworkAccessManager* m_manager = nullptr;
};

} // namespace ledgerly
