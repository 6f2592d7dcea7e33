#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace ledgerly::FormEncoding {

// items as application/x-www-form-urlencoded, every key and value percent-encoded (RFC 3986 unreserved
// characters kept), joined with '&': the query of an authorize address and the body of a token request.
QByteArray encode(const QList<QPair<QString, QString>>& items);

} // namespace ledgerly::FormEncoding
