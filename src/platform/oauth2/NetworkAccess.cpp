#include "platform/oauth2/NetworkAccess.h"

#include <QNetworkAccessManager>

namespace ledgerly {

NetworkAccess::NetworkAccess() = default;

NetworkAccess::NetworkAccess(QNetworkAccessManager& manager)
    : m_manager(&manager)
{}

NetworkAccess::~NetworkAccess() = default;

QNetworkAccessManager& NetworkAccess::manager()
{
    if (!m_manager) {
        m_owned = std::make_unique<QNetworkAccessManager>();
        m_manager = m_owned.get();
    }
    return *m_manager;
}

} // namespace ledgerly
