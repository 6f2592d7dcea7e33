#pragma once

#include <QString>
#include <QUrl>

namespace ledgerly {

// What a URL handed to Ledgerly (by a second launch) asks for. Only URLs of the ledgerly: scheme count,
// written exactly so: "ledgerly://oauth2/..." is a sign-in redirect, any other one opens the popover.
class IncomingURL final
{
public:
    enum class Kind
    {
        Ignored,       // not a valid URL of the ledgerly: scheme
        Open,          // opens the popover
        OAuthRedirect, // a sign-in redirect for the OAuth clients, and opens the popover
    };

    static IncomingURL parse(const QString& text);

    Kind kind() const { return m_kind; }
    // The parsed URL; empty when ignored.
    const QUrl& url() const { return m_url; }

private:
    Kind m_kind = Kind::Ignored;
    QUrl m_url;
};

} // namespace ledgerly
