# The OAuth 2.0 client, its loopback redirect listener and the token storage (paths relative to src/platform).
target_sources(ledgerly_core PRIVATE
    oauth2/Browser.h oauth2/Browser.cpp
    oauth2/LoopbackRedirectServer.h oauth2/LoopbackRedirectServer.cpp
    oauth2/OAuth2Client.h oauth2/OAuth2Client.cpp
    oauth2/OAuth2Error.h oauth2/OAuth2Error.cpp
    oauth2/OAuth2Response.h oauth2/OAuth2Response.cpp
    oauth2/TokenKeychain.h oauth2/TokenKeychain.cpp
    oauth2/TokenSet.h oauth2/TokenSet.cpp
)
