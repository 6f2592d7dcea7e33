#pragma once

#include "platform/oauth2/OAuth2Response.h"

#include <QByteArray>
#include <optional>

namespace ledgerly {

// One page of a list that a service answers in pages, and where the list goes on: the number of the next page
// (X-Next-Page, else the "page" of the Link header's rel="next" address) and how many pages there are
// (X-Total-Pages), where the service says. Only page numbers are taken from the headers, never an address: the
// next request goes to the service's own base, with its token, whatever a header names.
struct ServicePage
{
    QByteArray body;
    std::optional<int> nextPage;
    std::optional<int> totalPages;

    // The page of response, whose body is body.
    static ServicePage read(const OAuth2Response& response, QByteArray body);
};

} // namespace ledgerly
