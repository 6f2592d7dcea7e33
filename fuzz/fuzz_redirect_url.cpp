// Random URLs handed to Ledgerly: what the application makes of them (IncomingURL), and the OAuth client's
// redirect handling with a sign-in running whose state is known.
//
// Input: the URL as UTF-8. Every "STATE" in it is replaced by the state of the running sign-in, so that the
// fuzzer reaches the code and error handling behind the state check.

#include "core/Clock.h"
#include "platform/IncomingURL.h"
#include "platform/oauth2/ClientSecretKeychain.h"
#include "platform/oauth2/InMemoryTokenStore.h"
#include "platform/oauth2/NetworkAccess.h"
#include "platform/oauth2/OAuth2Client.h"
#include "platform/oauth2/OAuth2Error.h"

#include <QCoreApplication>
#include <QDir>
#include <QUrlQuery>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace ledgerly;

namespace {

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_redirect_url: %s\n", what);
        std::abort();
    }
}

QString g_state;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    const QByteArray home = QDir::tempPath().toLocal8Bit() + "/ledgerly-fuzz";
    QDir().mkpath(QString::fromLocal8Bit(home + "/config"));
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", home + "/config");
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static SystemClock clock;
    static InMemoryTokenStore tokens;
    static ClientSecretKeychain secrets; // never asked: the client is configured
    // The sign-in page is never opened: only its state is kept.
    static const BrowserOpener openBrowser = [](const QUrl& url, const std::function<void()>&) {
        g_state = QUrlQuery(url).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
        return true;
    };
    static NetworkAccess network;
    // Nothing listens on port 9 of this machine: a code that passes goes nowhere.
    static OAuth2Client client(QStringLiteral("Fuzz"),
                               [] {
                                   OAuth2Config config;
                                   config.clientId = QStringLiteral("id");
                                   config.clientSecret = QStringLiteral("secret");
                                   config.authorizeUrl = QUrl(QStringLiteral("http://127.0.0.1:9/authorize"));
                                   config.tokenUrl = QUrl(QStringLiteral("http://127.0.0.1:9/token"));
                                   config.redirectUris = {QStringLiteral("ledgerly://oauth2/Fuzz")};
                                   return config;
                               }(),
                               {clock, tokens, secrets, openBrowser, network});

    client.authorize([](Result<QVariantMap>) {});
    check(client.isAuthorizing() && !g_state.isEmpty(), "the sign-in did not start");
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    text.replace(QStringLiteral("STATE"), g_state);

    const IncomingURL incoming = IncomingURL::parse(text);
    if (incoming.kind() != IncomingURL::Kind::Ignored) {
        check(text.startsWith(QLatin1String("ledgerly:")), "a URL of another scheme was taken");
        check(incoming.url().isValid() && incoming.url().scheme() == QLatin1String("ledgerly"),
              "an invalid URL was taken");
        check((incoming.kind() == IncomingURL::Kind::OAuthRedirect) ==
                  (incoming.url().host() == QLatin1String("oauth2")),
              "a redirect was told from an opening by something else than the host");
    }

    const QUrl url = incoming.kind() != IncomingURL::Kind::Ignored ? incoming.url() : QUrl(text);
    const Result<void> handled = client.handleRedirectUrl(url);
    if (handled.isSuccess()) {
        const QUrlQuery query(url);
        check(query.allQueryItemValues(QStringLiteral("state"), QUrl::FullyDecoded) == QStringList{g_state},
              "a redirect without the sign-in's state was taken");
        check(query.allQueryItemValues(QStringLiteral("code"), QUrl::FullyDecoded).size() == 1,
              "a redirect without exactly one code was taken");
    } else if (handled.error().code() == OAuth2Error::StateMismatch) {
        // Anyone can hand Ledgerly such a URL: it must not end the sign-in that waits for the browser.
        check(client.isAuthorizing(), "a forged state ended the sign-in");
    }

    client.abortAuthorization();
    check(!client.isAuthorizing(), "the sign-in did not end");
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
