#include "platform/oauth2/Browser.h"

namespace ledgerly::Browser {

namespace {

Opener& installed()
{
    static Opener opener;
    return opener;
}

} // namespace

void setOpener(Opener opener)
{
    installed() = std::move(opener);
}

bool open(const QUrl& url)
{
    const Opener& opener = installed();
    return opener && opener(url);
}

} // namespace ledgerly::Browser
