/*
 * Drives the integrations layer through Qt Test. Each slot builds a single integration, or a whole
 * IntegrationStore, from a ClientConfig of JSON keys and in-memory OAuth2 services, then checks
 * the results. It checks availability, state, the OAuth2 client settings, request URLs, event
 * rules and store grouping. Network behaviour is checked against FakeHttpServer, whose address
 * replaces a service's endpoint through keys such as "GitHub API URL" or "Google Calendar Token
 * URL". init gives every slot fresh TestServices and cleanup drops them, so tokens written in one
 * slot never reach the next. The two waiting helpers turn callback and Future completions into
 * plain return values by spinning the event loop.
 */
#include "FakeHttpServer.h"
#include "TestEnvironment.h"
#include "TestServices.h"
#include "core/GuiThread.h"
#include "integrations/EventConfiguration.h"
#include "integrations/GithubIntegration.h"
#include "integrations/GitlabIntegration.h"
#include "integrations/GoogleCalendarIntegration.h"
#include "integrations/IntegrationStore.h"
#include "integrations/JiraIntegration.h"
#include "integrations/Microsoft365Integration.h"
#include "integrations/SlackIntegration.h"
#include "integrations/ZoomIntegration.h"
#include "platform/ClientConfig.h"
#include "platform/Settings.h"
#include "platform/oauth2/OAuth2Client.h"

#include <QJsonObject>
#include <QSet>
#include <QSignalSpy>
#include <memory>
#include <optional>

using namespace ledgerly;
using namespace ledgerly::test;

using State = Integration::State;

namespace {

// Lets a slot write a configuration inline as a JSON object; the keys it reads are the "<name>
// Client ID", "<name> Client Secret" and "<name> … URL" strings used throughout.
ClientConfig info(const QJsonObject& values)
{
    return ClientConfig(values);
}

// For each name it adds an identifier/secret pair, e.g. {"GitHub"} gives "GitHub Client ID" =
// "GitHub-id" and "GitHub Client Secret" = "GitHub-secret", the values later compared against the
// client's config; an empty list yields an empty object, i.e. no credentials.
QJsonObject credentials(const QStringList& names)
{
    QJsonObject values;
    for (const QString& name : names) {
        values.insert(name + QStringLiteral(" Client ID"), name + QStringLiteral("-id"));
        values.insert(name + QStringLiteral(" Client Secret"), name + QStringLiteral("-secret"));
    }
    return values;
}

// The refresh token defaults to empty, so tokens("a") is an access-only set, while tokens({}, "r")
// is refresh-only; both shapes count as a sign-in in storedTokensMakeItInstalled.
TokenSet tokens(const QString& access, const QString& refresh = {})
{
    TokenSet set;
    set.accessToken = access;
    set.refreshToken = refresh;
    return set;
}

// Waits for the completion of request() and returns what it got.
std::optional<Result<OAuth2Response>> requestAndWait(const Integration& integration, const QString& path,
                                                     const QMap<QString, QString>& parameters = {})
{
    // Held in a shared_ptr so the callback still owns valid storage if the 20-second wait gives up
    // and this frame returns first.
    auto outcome = std::make_shared<std::optional<Result<OAuth2Response>>>();
    integration.request(path, parameters, [outcome](Result<OAuth2Response> result) {
        // The assignment goes through GuiThread::async rather than being made in the callback
        // itself; qWaitFor below runs the event loop, which lets that queued assignment run before
        // the predicate is polled again.
        GuiThread::async([outcome, result] { *outcome = result; });
    });
    (void)QTest::qWaitFor([&] { return outcome->has_value(); }, 20'000);
    return *outcome;
}

// Same waiting pattern as requestAndWait but for fetchBody's Future; instead of an empty optional,
// a timeout becomes a failed Result with the message "no completion", so callers only ever inspect
// a Result.
Result<QByteArray> fetchAndWait(const Integration& integration, const QString& path)
{
    auto outcome = std::make_shared<std::optional<Result<QByteArray>>>();
    // observe is what starts the work: fetchBodyGivesBodyOrError shows that merely creating the
    // Future sends no request.
    integration.fetchBody(path).observe(
        [outcome](Result<QByteArray> result) { GuiThread::async([outcome, result] { *outcome = result; }); });
    if (!QTest::qWaitFor([&] { return outcome->has_value(); }, 20'000))
        return Error(QStringLiteral("no completion"));
    return **outcome;
}

} // namespace

// Each private slot is one Qt Test case; slots with a _data partner run once per row added there,
// reading the row through QFETCH.
class TestIntegration final : public QObject
{
    Q_OBJECT

private:
    // Tokens in memory only: these tests are not about the keychain (tst_tokenkeychain is).
    std::unique_ptr<TestServices> m_services;

    // Valid only between init and cleanup, when m_services exists; every integration built in a
    // slot shares this bundle, and so shares its token memory.
    OAuth2Services services() { return m_services->services(); }

private Q_SLOTS:
    // A new TestServices per slot means token writes such as m_services->tokens.write start from
    // an empty store each time.
    void init() { m_services = std::make_unique<TestServices>(); }
    void cleanup() { m_services.reset(); }

    // allStates must list Installed, Available, Upcoming in that order, and stateName/stateNamed
    // must round-trip for each.
    void stateRawValues()
    {
        QCOMPARE(Integration::allStates(), (QList<State>{State::Installed, State::Available, State::Upcoming}));
        QCOMPARE(Integration::stateName(State::Installed), QStringLiteral("Installed"));
        QCOMPARE(Integration::stateName(State::Available), QStringLiteral("Available"));
        QCOMPARE(Integration::stateName(State::Upcoming), QStringLiteral("Upcoming"));
        for (const State state : Integration::allStates())
            QCOMPARE(Integration::stateNamed(Integration::stateName(state)), state);
        // Lookup is case-sensitive: a lowercase name is not a state and yields nullopt.
        QCOMPARE(Integration::stateNamed(QStringLiteral("installed")), std::nullopt);
    }

    // Each row pairs a raw configuration with whether GitHub should count as available.
    void availability_data()
    {
        QTest::addColumn<QJsonObject>("values");
        QTest::addColumn<bool>("available");
        QTest::newRow("both credentials") << credentials({QStringLiteral("GitHub")}) << true;
        // An empty identifier is a placeholder, as info.json.example has for services not set up; an empty
        // secret is what a client without one has.
        QTest::newRow("empty identifier")
            << QJsonObject{{"GitHub Client ID", ""}, {"GitHub Client Secret", "s"}} << false;
        QTest::newRow("empty secret") << QJsonObject{{"GitHub Client ID", "id"}, {"GitHub Client Secret", ""}} << true;
        QTest::newRow("only the identifier") << QJsonObject{{"GitHub Client ID", "id"}} << false;
        // A secret that is JSON but not text counts as absent; it is not converted to the string
        // "12345".
        QTest::newRow("secret stored as a number")
            << QJsonObject{{"GitHub Client ID", "id"}, {"GitHub Client Secret", 12345}} << false;
        // A JSON null identifier is treated like a missing one, so the integration stays
        // unavailable even with a secret present.
        QTest::newRow("identifier null") << QJsonObject{{"GitHub Client ID", QJsonValue()},
                                                        {"GitHub Client Secret", "s"}}
                                         << false;
        // Credentials are looked up by the integration's own name, so Slack's pair does nothing
        // for GitHub.
        QTest::newRow("another service's credentials") << credentials({QStringLiteral("Slack")}) << false;
        QTest::newRow("nothing") << QJsonObject() << false;
    }

    // Available exactly with both credentials as text, the identifier not empty; then the client carries the
    // GitHub settings.
    void availability()
    {
        QFETCH(QJsonObject, values);
        QFETCH(bool, available);
        GithubIntegration github(info(values), services());
        QCOMPARE(github.isAvailable(), available);
        QVERIFY(!github.isInstalled());
        // No tokens are stored in this slot, so state can never be Installed here: configured
        // means Available, anything else Upcoming.
        QCOMPARE(github.state(), available ? State::Available : State::Upcoming);
        const OAuth2Config& config = github.client()->config();
        // Even an unavailable integration has a client object to query; it is just unconfigured
        // and holds no tokens.
        if (!available) {
            QVERIFY(!config.isConfigured());
            QVERIFY(!github.client()->hasTokens());
            return;
        }
        QCOMPARE(config.clientId, values.value("GitHub Client ID").toString());
        QCOMPARE(config.clientSecret, values.value("GitHub Client Secret").toString());
        QCOMPARE(config.authorizeUrl, QUrl(QStringLiteral("https://github.com/login/oauth/authorize")));
        QCOMPARE(config.tokenUrl, QUrl(QStringLiteral("https://github.com/login/oauth/access_token")));
        QCOMPARE(config.scopes, (QStringList{"user", "repo"}));
        QCOMPARE(config.redirectUris, QStringList{QStringLiteral("ledgerly://oauth2/GitHub")});
        // GitHub sends its client secret in the token request body; compare Google Calendar, whose
        // row in serviceParameters_data has this false.
        QCOMPARE(config.secretInBody, true);
        QCOMPARE(config.apiOrigin, QUrl(QStringLiteral("https://api.github.com")));
        QCOMPARE(config.treat403As401, false);
    }

    // missing lists only keys that are absent or empty, in clientKeys order; an empty secret alone
    // is not missing per availability, but an absent one is.
    void configureSetsUpAClient_data()
    {
        QTest::addColumn<QJsonObject>("values");
        QTest::addColumn<QStringList>("missing");
        QTest::newRow("nothing") << QJsonObject() << QStringList{"GitHub Client ID", "GitHub Client Secret"};
        QTest::newRow("empty identifier, a secret")
            << QJsonObject{{"GitHub Client ID", ""}, {"GitHub Client Secret", "s"}} << QStringList{"GitHub Client ID"};
        QTest::newRow("only the identifier")
            << QJsonObject{{"GitHub Client ID", "id"}} << QStringList{"GitHub Client Secret"};
    }

    // An integration made without a client says which keys it lacks; given them later (the "Set up…" form), it
    // becomes available, its client takes them and restores stored tokens.
    void configureSetsUpAClient()
    {
        QFETCH(QJsonObject, values);
        QFETCH(QStringList, missing);
        GithubIntegration github(info(values), services());
        QCOMPARE(github.clientKeys(), (QStringList{"GitHub Client ID", "GitHub Client Secret"}));
        QCOMPARE(github.missingClientKeys(), missing);
        QVERIFY(!github.setupSteps().isEmpty());
        QSignalSpy available(&github, &Integration::isAvailableChanged);
        QSignalSpy state(&github, &Integration::stateChanged);

        // Configuring again with the same insufficient values must not touch state; the spy count
        // stays at zero.
        github.configure(info(values)); // still lacking: nothing moves
        QCOMPARE(state.count(), 0);
        // Tokens are written before the valid configure so that configure, not construction, is
        // what makes the client pick them up.
        m_services->tokens.write(QStringLiteral("GitHub"), tokens(QStringLiteral("stored")));
        github.configure(info(credentials({QStringLiteral("GitHub")})));
        QCOMPARE(available.count(), 1);
        QVERIFY(github.missingClientKeys().isEmpty());
        QCOMPARE(github.client()->config().clientId, QStringLiteral("GitHub-id"));
        QCOMPARE(github.client()->config().clientSecret, QStringLiteral("GitHub-secret"));
        QCOMPARE(github.client()->config().redirectUris, QStringList{QStringLiteral("ledgerly://oauth2/GitHub")});
        // QTRY_COMPARE because the move to Installed may arrive only after the token read
        // completes, not within configure itself.
        QTRY_COMPARE(github.state(), State::Installed);
        // At least one change rather than exactly one: the integration may pass through Available
        // on its way to Installed.
        QVERIFY(state.count() >= 1);

        // A configured client keeps its identifiers.
        github.configure(info(credentials({QStringLiteral("Other")})));
        QCOMPARE(github.client()->config().clientId, QStringLiteral("GitHub-id"));
        // The ignored configure also leaves availability alone, so the signal count stays at the
        // one from the first successful configure.
        QCOMPARE(available.count(), 1);
        // Slack cannot be set up yet.
        QVERIFY(SlackIntegration(info({}), services()).setupSteps().isEmpty());
    }

    // One row per integration the store creates except none is skipped: GitHub, Google Calendar,
    // GitLab, Jira, Slack, Microsoft 365 and Zoom, each with its built-in endpoints, scope string
    // and single redirect.
    void serviceParameters_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("baseURL");
        QTest::addColumn<QString>("authorizeURL");
        QTest::addColumn<QString>("tokenURL");
        QTest::addColumn<QString>("scope");
        QTest::addColumn<bool>("secretInBody");
        QTest::addColumn<QString>("redirect");
        QTest::newRow("GitHub") << "GitHub"
                                << "https://api.github.com"
                                << "https://github.com/login/oauth/authorize"
                                << "https://github.com/login/oauth/access_token"
                                << "user repo" << true << "ledgerly://oauth2/GitHub";
        // Google's row is the only one with the secret outside the body and a bare loopback
        // redirect with no path.
        QTest::newRow("Google Calendar")
            << "Google Calendar"
            << "https://www.googleapis.com"
            << "https://accounts.google.com/o/oauth2/v2/auth"
            << "https://oauth2.googleapis.com/token"
            << "https://www.googleapis.com/auth/calendar.readonly https://www.googleapis.com/auth/userinfo.email"
            << false << "http://127.0.0.1";
        QTest::newRow("GitLab") << "GitLab"
                                << "https://gitlab.com/api/v4"
                                << "https://gitlab.com/oauth/authorize"
                                << "https://gitlab.com/oauth/token"
                                << "read_api" << true << "http://127.0.0.1/oauth2/GitLab";
        // Atlassian matches the whole callback address: a loopback redirect on the port registered there.
        QTest::newRow("Jira") << "Jira"
                              << "https://api.atlassian.com"
                              << "https://auth.atlassian.com/authorize?audience=api.atlassian.com&prompt=consent"
                              << "https://auth.atlassian.com/oauth/token"
                              << "read:jira-work read:jira-user offline_access" << true
                              << "http://127.0.0.1:47613/oauth2/Jira";
        QTest::newRow("Slack") << "Slack"
                               << "https://slack.com/api"
                               << "https://slack.com/oauth/v2/authorize"
                               << "https://slack.com/api/oauth.v2.access"
                               << "search:read users:read channels:read groups:read im:read mpim:read chat:write"
                               << true << "ledgerly://oauth2/Slack";
        QTest::newRow("Microsoft 365") << "Microsoft 365"
                                       << "https://graph.microsoft.com/v1.0"
                                       << "https://login.microsoftonline.com/common/oauth2/v2.0/authorize"
                                       << "https://login.microsoftonline.com/common/oauth2/v2.0/token"
                                       << "Calendars.Read offline_access" << true
                                       << "http://127.0.0.1/oauth2/Microsoft365";
        QTest::newRow("Zoom") << "Zoom"
                              << "https://api.zoom.us/v2"
                              << "https://zoom.us/oauth/authorize"
                              << "https://zoom.us/oauth/token"
                              << "meeting:read:list_meetings" << true << "http://127.0.0.1/oauth2/Zoom";
    }

    void serviceParameters()
    {
        QFETCH(QString, name);
        QFETCH(QString, baseURL);
        QFETCH(QString, authorizeURL);
        QFETCH(QString, tokenURL);
        QFETCH(QString, scope);
        QFETCH(bool, secretInBody);
        QFETCH(QString, redirect);
        // The store gets credentials only for the service under test, then finds that integration
        // by its display name, spaces included.
        IntegrationStore store(info(credentials({name})), services());
        Integration* integration = store.integration(name);
        QVERIFY(integration);
        QCOMPARE(integration->baseURL(), QUrl(baseURL));
        QCOMPARE(integration->state(), State::Available);
        const OAuth2Config& config = integration->client()->config();
        QCOMPARE(config.authorizeUrl, QUrl(authorizeURL));
        QCOMPARE(config.tokenUrl, QUrl(tokenURL));
        // Scopes are held as a list; joining with single spaces reproduces the row's string, so
        // order matters.
        QCOMPARE(config.scopes.join(QLatin1Char(' ')), scope);
        QCOMPARE(config.secretInBody, secretInBody);
        QCOMPARE(config.redirectUris, QStringList{redirect});
        // Only Google Calendar treats a 403 as an expired token; googleTreats403Like401 exercises
        // what that flag does.
        QCOMPARE(config.treat403As401, name == QLatin1String("Google Calendar"));
    }

    // Checks each integration's event rules, their names and order, their ownership, and that a
    // saved template carries over to a fresh instance.
    void rules()
    {
        GithubIntegration github(info(credentials({QStringLiteral("GitHub")})), services());
        QStringList names;
        for (const EventConfiguration* rule : github.eventConfigurationList())
            names << rule->name();
        QCOMPARE(names, (QStringList{"Opened PR", "Closed PR", "Approved PR", "Discussed PR", "Rejected PR",
                                     "Pushed Commit"}));
        // "Pushed Commit" is GitHub's last rule and matches merge commit messages, capturing the
        // rest into the named group prinfo.
        QCOMPARE(github.eventConfigurationList().last()->pattern(), QStringLiteral("Merge pull request (?<prinfo>.*)"));

        GoogleCalendarIntegration google(info({}), services());
        names.clear();
        for (const EventConfiguration* rule : google.eventConfigurationList())
            names << rule->name();
        QCOMPARE(names, (QStringList{"Created Event", "Organized Event", "Attended Event"}));

        // Each integration owns its rules, and a new one starts from what the editor saved.
        for (const EventConfiguration* rule : github.eventConfigurationList())
            QCOMPARE(rule->parent(), &github);
        // save() writes the template to Settings, which outlives this GithubIntegration and the
        // per-slot TestServices.
        github.openedPR().setTemplateText(QStringLiteral("Started $title"));
        github.openedPR().save();
        // Built without credentials, yet it still loads the saved template: rules do not depend on
        // availability.
        GithubIntegration again(info({}), services());
        QVERIFY(&again.openedPR() != &github.openedPR());
        QCOMPARE(again.openedPR().templateText(), QStringLiteral("Started $title"));
        // Settings persist beyond the slot, so the saved template is removed here to keep other
        // slots and later runs on the default text.
        Settings::remove(Settings::Keys::templateText(QStringLiteral("Opened PR")));
        names.clear();
        const SlackIntegration slack(info({}), services());
        for (const EventConfiguration* rule : slack.eventConfigurationList())
            names << rule->name();
        QCOMPARE(names, (QStringList{"Discussed in Channel", "Talked With"}));
        names.clear();
        ZoomIntegration zoom(info({}), services());
        Microsoft365Integration outlook(info({}), services());
        // The two lists are concatenated: Zoom contributes one rule and Microsoft 365 two, in that
        // order.
        for (const EventConfiguration* rule : zoom.eventConfigurationList() + outlook.eventConfigurationList())
            names << rule->name();
        QCOMPARE(names,
                 (QStringList{"Hosted Zoom Meeting", "Organized Microsoft 365 Event", "Attended Microsoft 365 Event"}));
    }

    // Either token kind alone is enough for a stored sign-in to count as installed.
    void storedTokensMakeItInstalled_data()
    {
        QTest::addColumn<TokenSet>("stored");
        QTest::newRow("access token") << tokens(QStringLiteral("a"));
        QTest::newRow("refresh token only") << tokens({}, QStringLiteral("r"));
    }

    void storedTokensMakeItInstalled()
    {
        QFETCH(TokenSet, stored);
        m_services->tokens.write(QStringLiteral("GitHub"), stored);
        // Tokens are already in memory at construction, so the integration is Installed
        // immediately, without waiting.
        GithubIntegration github(info(credentials({QStringLiteral("GitHub")})), services());
        QVERIFY(github.isInstalled());
        QCOMPARE(github.state(), State::Installed);
        // Without credentials the stored tokens are not even looked at.
        GithubIntegration upcoming(info({}), services());
        QCOMPARE(upcoming.state(), State::Upcoming);
    }

    // The keyring answers after the integrations were created: they start available and become installed when
    // their tokens arrive; the store announces the sign-ins that arrived together once.
    void tokensRestoredLateMakeItInstalled()
    {
        // HeldTokenStore answers reads only when release() is called, standing in for a keyring
        // that replies late.
        HeldTokenStore keyring;
        keyring.memory().write(QStringLiteral("GitHub"), tokens(QStringLiteral("a")));
        keyring.memory().write(QStringLiteral("Zoom"), tokens({}, QStringLiteral("r")));
        IntegrationStore store(
            info(credentials({QStringLiteral("GitHub"), QStringLiteral("Slack"), QStringLiteral("Zoom")})),
            {m_services->clock, keyring, m_services->secrets, m_services->openBrowser, m_services->networkAccess});
        // One pending read per configured integration: GitHub, Slack and Zoom have credentials,
        // the rest are Upcoming and are not read.
        QCOMPARE(keyring.pendingReads(), 3);
        QVERIFY(store.integrations(State::Installed).isEmpty());
        QSignalSpy installed(store.integration(QStringLiteral("GitHub")), &Integration::isInstalledChanged);
        QSignalSpy restored(&store, &IntegrationStore::signInsRestored);

        // release delivers every held read; GitHub's isInstalledChanged fires before release
        // returns, as the next check shows.
        keyring.release();
        QCOMPARE(installed.size(), 1);
        // GitHub (access token) and Zoom (refresh token only) become Installed; Slack's read finds
        // nothing and it stays Available.
        QCOMPARE(store.integrations(State::Installed).size(), 2);
        QCOMPARE(store.integrations(State::Available).size(), 1);
        // signInsRestored comes later through the event loop; processEvents then flushes anything
        // still queued so the count proves it fired only once.
        QVERIFY(restored.wait(5'000));
        QCoreApplication::processEvents();
        QCOMPARE(restored.size(), 1);
    }

    void forgettingTokensMakesItAvailable()
    {
        m_services->tokens.write(QStringLiteral("Zoom"), tokens(QStringLiteral("a")));
        ZoomIntegration zoom(info(credentials({QStringLiteral("Zoom")})), services());
        QSignalSpy installed(&zoom, &Integration::isInstalledChanged);
        QSignalSpy state(&zoom, &Integration::stateChanged);
        // forgetTokens also erases the stored copy, and the move from Installed to Available emits
        // each of the two signals exactly once.
        zoom.client()->forgetTokens();
        QCOMPARE(zoom.state(), State::Available);
        QCOMPARE(installed.size(), 1);
        QCOMPARE(state.size(), 1);
        QVERIFY(!m_services->tokens.tokens(QStringLiteral("Zoom")));
    }

    // Slack is used as the host for every row because its "Slack API URL" key replaces the base,
    // letting one integration try several bases.
    void requestURLs_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("parameterName");
        QTest::addColumn<QString>("parameterValue");
        QTest::addColumn<QString>("expected");
        QTest::newRow("user") << "https://api.github.com"
                              << "user"
                              << ""
                              << ""
                              << "https://api.github.com/user";
        QTest::newRow("inner slashes and a page") << "https://api.github.com"
                                                  << "users/octo/events"
                                                  << "page"
                                                  << "2"
                                                  << "https://api.github.com/users/octo/events?page=2";
        QTest::newRow("base with a path") << "https://api.zoom.us/v2"
                                          << "users/me"
                                          << ""
                                          << ""
                                          << "https://api.zoom.us/v2/users/me";
        QTest::newRow("base with a trailing slash") << "https://example.test/api/"
                                                    << "user"
                                                    << ""
                                                    << ""
                                                    << "https://example.test/api/user";
        // '?' and '#' inside the path are percent-encoded as path characters instead of starting a
        // query or fragment.
        QTest::newRow("query characters stay in the path") << "https://api.github.com"
                                                           << "users/a?b#c/events"
                                                           << ""
                                                           << ""
                                                           << "https://api.github.com/users/a%3Fb%23c/events";
        // Every delimiter in the value is encoded (':' to %3A, '+' to %2B, '&' to %26, '=' to
        // %3D), so the query holds one item, timeMin, not two.
        QTest::newRow("parameter value with delimiters") << "https://www.googleapis.com"
                                                         << "calendar/v3/calendars/primary/events"
                                                         << "timeMin"
                                                         << "2026-03-05T00:00:00+01:00&x=y"
                                                         << "https://www.googleapis.com/calendar/v3/calendars/primary/"
                                                            "events?timeMin=2026-03-05T00%3A00%3A00%2B01%3A00%26x%3Dy";
    }

    void requestURLs()
    {
        QFETCH(QString, base);
        QFETCH(QString, path);
        QFETCH(QString, parameterName);
        QFETCH(QString, parameterValue);
        QFETCH(QString, expected);
        QJsonObject values = credentials({QStringLiteral("Slack")});
        values.insert(QStringLiteral("Slack API URL"), base);
        SlackIntegration slack(info(values), services());
        QMap<QString, QString> parameters;
        if (!parameterName.isEmpty())
            parameters.insert(parameterName, parameterValue);
        const QUrl url = slack.requestURL(path, parameters);
        QCOMPARE(url.toString(QUrl::FullyEncoded), expected);
        // Decoding gives the value back; for rows without a parameter both sides are empty, since
        // a missing item reads as an empty string.
        QCOMPARE(QUrlQuery(url).queryItemValue(parameterName, QUrl::FullyDecoded), parameterValue);
    }

    // An override is used when it is https, or http to the loopback address; clear-text http to
    // any other host, or a value that is not a URL, falls back to the built-in endpoint.
    void endpointOverrides_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("used");
        QTest::newRow("https API") << "GitHub API URL"
                                   << "https://github.example.com/api/v3" << true;
        QTest::newRow("loopback API") << "GitHub API URL"
                                      << "http://127.0.0.1:8080" << true;
        QTest::newRow("clear-text API elsewhere") << "GitHub API URL"
                                                  << "http://github.example.com/api/v3" << false;
        QTest::newRow("not a URL") << "GitHub API URL"
                                   << "::nonsense::" << false;
        QTest::newRow("authorize") << "GitHub Authorize URL"
                                   << "https://github.example.com/login/oauth/authorize" << true;
        QTest::newRow("token") << "GitHub Token URL"
                               << "https://github.example.com/login/oauth/access_token" << true;
        QTest::newRow("clear-text token elsewhere") << "GitHub Token URL"
                                                    << "http://example.com/token" << false;
    }

    void endpointOverrides()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(bool, used);
        QJsonObject values = credentials({QStringLiteral("GitHub")});
        values.insert(key, value);
        GithubIntegration github(info(values), services());
        const OAuth2Config& config = github.client()->config();
        // The built-in parameters are read statically so the fallback case can be compared with
        // them without a second integration.
        const GithubIntegration::Parameters builtIn = GithubIntegration::parameters();
        // The key's suffix decides which of the three endpoints the row overrode, and so which one
        // to compare.
        if (key.endsWith(QLatin1String("API URL")))
            QCOMPARE(github.baseURL(), QUrl(used ? value : builtIn.baseURL));
        else if (key.endsWith(QLatin1String("Authorize URL")))
            QCOMPARE(config.authorizeUrl.toString(), used ? value : builtIn.authorizeURL);
        else
            QCOMPARE(config.tokenUrl.toString(), used ? value : builtIn.tokenURL);
    }

    // One signed GET for the base URL followed by /user, with GitHub's media type; a 500 still completes with
    // success of the response, and the body fails with a readable description.
    void requestSendsOneSignedGet()
    {
        FakeHttpServer api;
        // Every request gets a 500, so any retry would show up as a second recorded request.
        api.setHandler([](const HttpRequest&) { return HttpResponse::text(500, "oops"); });
        QJsonObject values = credentials({QStringLiteral("GitHub")});
        values.insert(QStringLiteral("GitHub API URL"), api.url().toString());
        m_services->tokens.write(QStringLiteral("GitHub"), tokens(QStringLiteral("token-abc")));
        GithubIntegration github(info(values), services());

        const auto outcome = requestAndWait(github, QStringLiteral("user"));
        // A 500 is still a successful request: HTTP status lives in the response, and only
        // transport problems would fail the Result.
        QVERIFY(outcome && outcome->isSuccess());
        QCOMPARE(outcome->value().statusCode(), 500);
        // body() turns the bad status into a failure whose message combines the service name, code
        // and reason phrase.
        QCOMPARE(outcome->value().body().error().message(),
                 QStringLiteral("GitHub answered 500 Internal Server Error. Try again later."));
        // Exactly one request reached the server: a 500 is not retried.
        QCOMPARE(api.requests().size(), 1);
        const HttpRequest& sent = api.requests().first();
        QCOMPARE(sent.method, QByteArray("GET"));
        QCOMPARE(sent.path, QStringLiteral("/user"));
        QCOMPARE(sent.header("authorization"), QByteArray("Bearer token-abc"));
        QCOMPARE(sent.header("accept"), QByteArray("application/vnd.github.v3+json"));
    }

    void fetchBodyGivesBodyOrError()
    {
        FakeHttpServer api;
        api.setHandler([](const HttpRequest& request) {
            // Only "/ok" succeeds with a JSON body; every other path gets a 502 to produce the
            // failure case.
            return request.path == QLatin1String("/ok") ? HttpResponse::json(200, R"({"login":"octo"})")
                                                        : HttpResponse::text(502);
        });
        QJsonObject values = credentials({QStringLiteral("Zoom")});
        values.insert(QStringLiteral("Zoom API URL"), api.url().toString());
        ZoomIntegration zoom(info(values), services());
        const Future<QByteArray> future = zoom.fetchBody(QStringLiteral("ok"));
        QCOMPARE(api.requests().size(), 0); // nothing before it is observed
        // fetchAndWait calls fetchBody afresh and observes it, so this is the first request the
        // server sees.
        const Result<QByteArray> ok = fetchAndWait(zoom, QStringLiteral("ok"));
        QVERIFY(ok.isSuccess());
        QCOMPARE(ok.value(), QByteArray(R"({"login":"octo"})"));
        const Result<QByteArray> failed = fetchAndWait(zoom, QStringLiteral("down"));
        QVERIFY(failed.isFailure());
        QCOMPARE(failed.error().message(), QStringLiteral("Zoom answered 502 Bad Gateway. Try again later."));
        Q_UNUSED(future);
    }

    // Google renews its token on 403 as on 401, then sends the request once more.
    void googleTreats403Like401()
    {
        FakeHttpServer google;
        int refreshes = 0;
        // The fake answers the token endpoint and the API; the counter records how many renewals
        // were asked for.
        google.setHandler([&refreshes](const HttpRequest& request) {
            if (request.path == QLatin1String("/token")) {
                ++refreshes;
                // A renewal is accepted only with the stored refresh token and a Basic
                // authorization header, matching Google's config of sending the secret outside the
                // body.
                if (request.form().queryItemValue(QStringLiteral("refresh_token")) != QLatin1String("refresh-1") ||
                    !request.header("authorization").startsWith("Basic "))
                    return HttpResponse::json(400, R"({"error":"invalid_grant"})");
                return HttpResponse::json(200,
                                          R"({"access_token":"access-2","expires_in":3599,"token_type":"Bearer"})");
            }
            // Any API call not carrying the renewed access token gets a 403, so the first call
            // with access-1 fails that way.
            if (request.header("authorization") != "Bearer access-2")
                return HttpResponse::json(403, R"({"error":{"code":403}})");
            return HttpResponse::json(200, R"({"email":"me@example.com"})");
        });
        QJsonObject values = credentials({QStringLiteral("Google Calendar")});
        values.insert(QStringLiteral("Google Calendar API URL"), google.url().toString());
        // The token URL is redirected too, so the renewal lands on the fake's /token path;
        // loopback http is an accepted override.
        values.insert(QStringLiteral("Google Calendar Token URL"), google.url(QStringLiteral("/token")).toString());
        m_services->tokens.write(QStringLiteral("Google Calendar"),
                                 tokens(QStringLiteral("access-1"), QStringLiteral("refresh-1")));
        GoogleCalendarIntegration calendar(info(values), services());
        QCOMPARE(calendar.state(), State::Installed);

        // Flow: userinfo with access-1 gets 403, the client renews to access-2, then repeats
        // userinfo, which now succeeds.
        const Result<QByteArray> body = fetchAndWait(calendar, QStringLiteral("oauth2/v1/userinfo"));
        QVERIFY2(body.isSuccess(), body.isSuccess() ? "" : qPrintable(body.error().message()));
        // Exactly one renewal and two userinfo calls, first the 403 and then the repeat.
        QCOMPARE(refreshes, 1);
        QCOMPARE(google.count(QStringLiteral("/oauth2/v1/userinfo")), 2);
        QCOMPARE(calendar.client()->accessToken(), QStringLiteral("access-2"));
        // The renewal answer carries no refresh token, so the stored one is kept.
        QCOMPARE(calendar.client()->refreshToken(), QStringLiteral("refresh-1"));
    }

    void defaultPullYieldsNothing()
    {
        // Every service pulls something of its own; the base, left as it is, completes at once with nothing.
        Integration::Parameters parameters;
        parameters.name = QStringLiteral("Plain");
        parameters.baseURL = QStringLiteral("http://127.0.0.1:9");
        Integration plain(parameters, info({}), services());
        // A bare Integration, not a service subclass, so pullEvents runs its default version.
        const Future<QList<EventData>> future = plain.pullEvents(DayKey(QDate(2026, 3, 5)));
        int completions = 0;
        // Observing twice checks that an already completed Future calls each new observer
        // synchronously with the same empty success.
        for (int i = 0; i < 2; ++i) {
            future.observe([&completions](Result<QList<EventData>> result) {
                QVERIFY(result.isSuccess());
                QVERIFY(result.value().isEmpty());
                ++completions;
            });
            QCOMPARE(completions, i + 1); // at once, no event loop needed
        }
    }

    // EventData is used as a QSet element, so it must supply equality and a hash; five values
    // inserted leave four elements.
    void eventDataSetKeepsOnePerLabel()
    {
        const auto labelled = [](const char* label) {
            EventData event;
            event.label = QString::fromLatin1(label);
            return event;
        };
        QSet<EventData> set{labelled("a"), labelled("a"), labelled("b"), EventData(), EventData()};
        QCOMPARE(set.size(), 4);
    }

    // Store
    void storeWithoutCredentials()
    {
        IntegrationStore store(info({}), services());
        QStringList names;
        for (Integration* integration : store.integrations(State::Upcoming))
            names << integration->name();
        // Upcoming lists keep the store's creation order, leaving out Slack, which is Available
        // without credentials.
        QCOMPARE(names, (QStringList{"GitHub", "GitLab", "Jira", "Google Calendar", "Microsoft 365", "Zoom"}));
        QVERIFY(store.integrations(State::Installed).isEmpty());
        // Slack takes the user's own token: it needs no client of Ledgerly's.
        QCOMPARE(store.integrations(State::Available), QList<Integration*>{store.integration(QStringLiteral("Slack"))});
        // all() has a fixed order: GitHub, GitLab, Jira, Slack, Google Calendar, Microsoft 365,
        // Zoom; the per-state lists follow it.
        QVERIFY(qobject_cast<GithubIntegration*>(store.all().at(0)));
        QVERIFY(qobject_cast<GitlabIntegration*>(store.all().at(1)));
        QVERIFY(qobject_cast<JiraIntegration*>(store.all().at(2)));
        QVERIFY(qobject_cast<SlackIntegration*>(store.all().at(3)));
        QVERIFY(qobject_cast<GoogleCalendarIntegration*>(store.all().at(4)));
        QVERIFY(qobject_cast<Microsoft365Integration*>(store.all().at(5)));
        QVERIFY(qobject_cast<ZoomIntegration*>(store.all().at(6)));
    }

    void storeGroupsByState()
    {
        m_services->tokens.write(QStringLiteral("Google Calendar"), tokens(QStringLiteral("a")));
        IntegrationStore store(info(credentials({QStringLiteral("GitHub"), QStringLiteral("Google Calendar")})),
                               services());
        const auto names = [&store](State state) {
            QStringList list;
            for (Integration* integration : store.integrations(state))
                list << integration->name();
            return list;
        };
        // Google Calendar has credentials and a stored token, GitHub credentials only, and Slack
        // is available regardless.
        QCOMPARE(names(State::Installed), QStringList{"Google Calendar"});
        QCOMPARE(names(State::Available), (QStringList{"GitHub", "Slack"}));
        QCOMPARE(names(State::Upcoming), (QStringList{"GitLab", "Jira", "Microsoft 365", "Zoom"}));

        // An authorisation succeeds: the next call sees it, the list itself is unchanged.
        const QList<Integration*> all = store.all();
        QSignalSpy changed(&store, &IntegrationStore::changed);
        // Marking one integration installed makes the store emit changed once, and regrouping
        // happens on the next integrations() call.
        store.integration(QStringLiteral("GitHub"))->setInstalled(true);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(names(State::Installed), (QStringList{"GitHub", "Google Calendar"}));
        QCOMPARE(names(State::Available), QStringList{"Slack"});
        // Grouping is computed per call; the integrations themselves and their order in all() are
        // untouched.
        QCOMPARE(store.all(), all);
        // An unknown name yields nullptr, not an exception or an empty integration.
        QCOMPARE(store.integration(QStringLiteral("Nope")), nullptr);
    }

    // Two stores of the same integration types must still give every integration its own QUuid.
    void idsAreFreshPerInstance()
    {
        IntegrationStore first(info({}), services());
        IntegrationStore second(info({}), services());
        QSet<QUuid> ids;
        for (Integration* integration : first.all() + second.all())
            ids.insert(integration->id());
        // The set is as large as both lists together, so no identifier repeats within a store or
        // across the two.
        QCOMPARE(ids.size(), int(first.all().size() + second.all().size()));
    }
};

LEDGERLY_TEST_MAIN(TestIntegration)
#include "tst_integration.moc"
