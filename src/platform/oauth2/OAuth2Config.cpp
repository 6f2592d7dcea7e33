#include "platform/oauth2/OAuth2Config.h"

namespace ledgerly {

bool OAuth2Config::isConfigured() const
{
    return !clientId.isEmpty() && authorizeUrl.isValid() && !authorizeUrl.isRelative() && tokenUrl.isValid() &&
           !tokenUrl.isRelative();
}

} // namespace ledgerly
