#include "TestEnvironment.h"
#include "core/Clock.h"
#include "integrations/GithubIntegration.h"
#include "platform/ClientConfig.h"
#include "platform/oauth2/ClientSecretKeychain.h"
#include "platform/oauth2/NetworkAccess.h"
#include "platform/oauth2/OAuth2Client.h"
#include "platform/oauth2/OAuth2Services.h"
#include "platform/oauth2/TokenKeychain.h"

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <cstring>

using namespace ledgerly;

// Token storage against a real Secret Service (CTest runs this inside with-keyring.sh) or, with
// LEDGERLY_KEYCHAIN_SESSION=none, with no session bus at all. "Restore in a new process" runs this same
// executable again with --child, which creates the GitHub integration and reports what it found.
namespace {

constexpr auto AccessToken = "keychain-access-token-41c7";
constexpr auto RefreshToken = "keychain-refresh-token-9e02";

ClientConfig githubCredentials()
{
    return ClientConfig(QJsonObject{{"GitHub Client ID", "id"}, {"GitHub Client Secret", "secret"}});
}

bool withSecretService()
{
    return qEnvironmentVariable("LEDGERLY_KEYCHAIN_SESSION") != QLatin1String("none");
}

// The services of the OAuth clients of one process, with the system keychain as their token store.
struct KeychainServices
{
    SystemClock clock;
    TokenKeychain keychain;
    ClientSecretKeychain secrets;
    BrowserOpener openBrowser;
    QNetworkAccessManager network;
    NetworkAccess networkAccess{network};

    OAuth2Services services() { return {clock, keychain, secrets, openBrowser, networkAccess}; }
};

// In the child: 0 when the integration becomes installed with the stored tokens, 2 when it stays available,
// 1 for anything else, 3 when the keychain was read by blocking the thread that created the integration.
int childMain()
{
    KeychainServices services;
    GithubIntegration github(githubCredentials(), services.services());
    // The keychain answers over D-Bus: a restore that had already ended here would have waited for it.
    if (withSecretService() && !github.client()->isRestoring())
        return 3;
    if (!QTest::qWaitFor([&github] { return !github.client()->isRestoring(); }, 20'000))
        return 1;
    if (!github.isInstalled())
        return github.state() == Integration::State::Available ? 2 : 1;
    return github.client()->accessToken() == QLatin1String(AccessToken) &&
                   github.client()->refreshToken() == QLatin1String(RefreshToken)
               ? 0
               : 1;
}

int runChild()
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child")});
    if (!child.waitForFinished(30'000))
        return -1;
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
}

TokenSet storedTokens()
{
    TokenSet tokens;
    tokens.accessToken = QString::fromLatin1(AccessToken);
    tokens.refreshToken = QString::fromLatin1(RefreshToken);
    tokens.expiry = QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC);
    tokens.scope = QStringLiteral("user repo");
    return tokens;
}

} // namespace

class TestTokenKeychain final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tokenSetRoundTrip()
    {
        const TokenSet tokens = storedTokens();
        QCOMPARE(TokenSet::fromJson(tokens.toJson()), tokens);
        QCOMPARE(TokenSet::fromJson("not json"), std::nullopt);
        QCOMPARE(TokenSet::fromJson(R"({"access_token":"","refresh_token":""})"), std::nullopt);
    }

    // Runs before the token tests, whose keychain goes with a deletion still running in the keyring.
    // A client secret written in one run is read in the next (a fresh keychain object, nothing in memory).
    // Without a Secret Service the write is refused and the read says why, rather than that none is kept.
    void clientSecretOutlivesTheRunAndTheTokens()
    {
        const QString key = QStringLiteral("GitHub Client Secret");
        // Both keychain objects live to the end: a QtKeychain job must not go while the keyring still answers it.
        ClientSecretKeychain writer;
        std::optional<Result<void>> written;
        writer.writeSecret(key, QStringLiteral("kept-secret-5d1"), [&written](Result<void> done) { written = done; });
        QTRY_VERIFY_WITH_TIMEOUT(written.has_value(), 20'000);
        QCOMPARE(written->isSuccess(), withSecretService());

        ClientSecretKeychain reader;
        std::optional<Result<std::optional<QString>>> read;
        reader.readSecret(key, [&read](Result<std::optional<QString>> secret) { read = secret; });
        QTRY_VERIFY_WITH_TIMEOUT(read.has_value(), 20'000);
        if (!withSecretService()) {
            QVERIFY(read->isFailure());
            QVERIFY(!read->error().message().isEmpty());
            return;
        }
        QVERIFY(read->isSuccess());
        QCOMPARE(read->value(), std::optional<QString>(QStringLiteral("kept-secret-5d1")));
    }

    // Stored by one process, restored by the next (which starts installed), gone after forgetting.
    void storeRestoreForget()
    {
        if (!withSecretService())
            QSKIP("needs the Secret Service of with-keyring.sh");
        KeychainServices services;
        TokenKeychain& keychain = services.keychain;
        QSignalSpy written(&keychain, &TokenKeychain::writeFinished);
        QSignalSpy notice(&keychain, &TokenKeychain::noticeAvailable);

        QCOMPARE(runChild(), 2); // nothing stored yet
        keychain.write(QStringLiteral("GitHub"), storedTokens());
        QVERIFY(written.wait(10'000));
        QCOMPARE(written.first().at(1).toBool(), true);
        QVERIFY(keychain.isPersistent());
        QCOMPARE(runChild(), 0);

        // This run wrote them: they are here at once.
        GithubIntegration github(githubCredentials(), services.services());
        QVERIFY(github.isInstalled());
        github.client()->forgetTokens();
        QVERIFY(!github.isInstalled());
        // The deletion runs in the background; a later process no longer finds the tokens.
        QTRY_COMPARE_WITH_TIMEOUT(runChild(), 2, 15'000);
        QCOMPARE(notice.size(), 0);
        QCOMPARE(keychain.takeNotice(), std::nullopt);
    }

    // No Secret Service: tokens live in memory for the run, and the user is told once.
    void withoutSecretServiceTokensStayInMemory()
    {
        if (withSecretService())
            QSKIP("runs with LEDGERLY_KEYCHAIN_SESSION=none");
        KeychainServices services;
        TokenKeychain& keychain = services.keychain;
        QSignalSpy notice(&keychain, &TokenKeychain::noticeAvailable);
        QSignalSpy written(&keychain, &TokenKeychain::writeFinished);

        {
            // A restore ends without a keychain too, with nothing.
            GithubIntegration github(githubCredentials(), services.services());
            QTRY_VERIFY_WITH_TIMEOUT(!github.client()->isRestoring(), 20'000);
            QVERIFY(!github.isInstalled());
        }
        keychain.write(QStringLiteral("GitHub"), storedTokens());
        QVERIFY(written.wait(10'000));
        QCOMPARE(written.first().at(1).toBool(), false);
        QVERIFY(!keychain.isPersistent());
        QCOMPARE(notice.size(), 1);
        const std::optional<QString> message = keychain.takeNotice();
        QVERIFY(message && message->contains(QLatin1String("sign in again")));
        QCOMPARE(keychain.takeNotice(), std::nullopt);

        // Later writes do not tell again; the tokens serve this run.
        keychain.write(QStringLiteral("Zoom"), storedTokens());
        QCOMPARE(notice.size(), 1);
        GithubIntegration github(githubCredentials(), services.services());
        QVERIFY(github.isInstalled());
        QCOMPARE(github.client()->accessToken(), QString::fromLatin1(AccessToken));

        // The next run starts signed out.
        QCOMPARE(runChild(), 2);
    }
};

int main(int argc, char* argv[])
{
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0) {
        QCoreApplication app(argc, argv);
        return childMain();
    }
    ledgerly::test::isolateEnvironment();
    QCoreApplication app(argc, argv);
    TestTokenKeychain test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tokenkeychain.moc"
