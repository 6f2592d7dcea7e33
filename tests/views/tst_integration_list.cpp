/*
 * Drives the integration list through whole sign-in and set-up flows against a local fake HTTP
 * server, with the browser replaced by a recorder. `Fixture` builds a store whose GitHub and
 * Google Calendar clients point at that server and shows the list over it. Tests click rows and
 * read the recorded sign-in URLs for their `state`. They then feed redirects back through
 * `IntegrationStore::handleRedirect`, and the fake answers the token request. The recorded URLs
 * live in one static list that every test shares, so `cleanup` empties it after each test
 * function.
 */
#include "FakeHttpServer.h"
#include "TestEnvironment.h"
#include "TestServices.h"
#include "integrations/IntegrationStore.h"
#include "journal/AlertContext.h"
#include "platform/ClientConfig.h"
#include "platform/oauth2/OAuth2Client.h"
#include "platform/oauth2/OAuth2Error.h"
#include "views/IconButton.h"
#include "views/IntegrationListView.h"
#include "views/IntegrationView.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QUrlQuery>

using namespace ledgerly;
using namespace ledgerly::test;

using State = Integration::State;

namespace {

// Expected alert after a completed sign-in, compared whole with `alerts.message()` in
// `keptSecretSignsIn` and `signInThroughTheBrowser`.
const QString congratulations = QStringLiteral("Congratulations! You're all set!");
// Only a prefix: `cancelledSignIn` requires the alert to start with it and be longer, so some
// reason must follow the colon.
const QString authorisationFailed = QStringLiteral("Authorization was canceled or went wrong: ");

// Credentials for GitHub and Google Calendar, none for GitLab, Jira, Slack, Microsoft 365 and Zoom; both sign-ins end
// at the fake server.
ClientConfig info(const FakeHttpServer& server)
{
    // Keys are the integration name followed by a field name, e.g. "GitHub Client ID" maps to
    // "GitHub-id". `stateFor` later searches the opened URLs by that ID.
    QJsonObject values;
    // Only these two get credentials. `sectionsRegroup` expects GitLab, Jira, Microsoft 365 and
    // Zoom under Upcoming and these two under Available.
    for (const QString& name : {QStringLiteral("GitHub"), QStringLiteral("Google Calendar")}) {
        values.insert(name + QStringLiteral(" Client ID"), name + QStringLiteral("-id"));
        values.insert(name + QStringLiteral(" Client Secret"), name + QStringLiteral("-secret"));
        // Both endpoints are on the fake server, so the token exchange after a redirect hits its
        // handler. The authorize address is only recorded, never fetched.
        values.insert(name + QStringLiteral(" Authorize URL"), server.url(QStringLiteral("/authorize")).toString());
        values.insert(name + QStringLiteral(" Token URL"), server.url(QStringLiteral("/token")).toString());
    }
    return ClientConfig(values);
}

// Declared ahead because `Fixture::openInList` uses it before its definition below.
QList<QUrl>& opened();

// One shown list over a fresh store, fake server and in-memory services, built anew by each test
// that needs it.
struct Fixture
{
    // The initialiser list reads `server` and `services` and hands `store` and `alerts` to `list`.
    // This works only because those members are declared, and so constructed, before the ones that
    // use them.
    Fixture()
        : store(info(server), services.services())
        , list(&store, &alerts)
    {
        // Swaps in the recorder so clicking Connect opens no real browser and the test can read
        // the sign-in URL back.
        services.openBrowser = openInList;
        // Every token request gets a bearer token valid for 3600 seconds; any other path gets 404.
        server.setHandler([](const HttpRequest& request) {
            if (request.path == QLatin1String("/token"))
                return HttpResponse::json(200, R"({"access_token":"fresh","token_type":"bearer","expires_in":3600})");
            return HttpResponse::text(404);
        });
        // The window must be shown: `isVisible` is false for every child of an unshown widget, and
        // the tests check visibility of row parts.
        list.resize(560, 400);
        list.show();
    }

    Integration* integration(const QString& name) const { return store.integration(name); }
    // Finds the row's main action button by object name; the tests read its image name, tooltip
    // and enabled state to tell Connect from configure.
    IconButton* button(const QString& name) const
    {
        // Dereferences the row without a check, so `name` must be one the store knows.
        return list.row(integration(name))->findChild<IconButton*>(QStringLiteral("integrationButton"));
    }

    // The browser only notes the addresses it is asked to open.
    static bool openInList(const QUrl& url, const std::function<void()>&)
    {
        // Returning true reports the browser as started, so the row never shows the no-browser
        // fallback. The failure callback is ignored here; `browserThatCannotOpen` installs its own
        // opener that keeps it.
        opened().append(url);
        return true;
    }

    // Member order matters: the constructor's initialiser list uses `server` and `services` to
    // build `store`, then `store` and `alerts` to build `list`.
    FakeHttpServer server;
    // Tokens in memory only: these tests are not about the keychain.
    TestServices services;
    // Built from `info(server)`, so only GitHub and Google Calendar have clients configured.
    IntegrationStore store;
    // Collects the user-facing alert; tests read it with `message()`, an optional that is empty
    // when nothing was raised.
    AlertContext alerts;
    IntegrationListView list;
};

// The addresses the browser was asked to open.
QList<QUrl>& opened()
{
    // A function-local static outlives each `Fixture`, which lets the static `openInList` reach
    // it; `cleanup` clears it between tests.
    static QList<QUrl> urls;
    return urls;
}

// The state parameter of the last sign-in opened for a client identifier.
QString stateFor(const QString& clientId)
{
    // Walks backwards so the newest sign-in for that client wins: after two GitHub attempts it
    // returns the second one's state.
    for (qsizetype i = opened().size() - 1; i >= 0; --i) {
        // Reads the query of the recorded authorize URL, where the client adds `client_id` and
        // `state`.
        const QUrlQuery query(opened().at(i));
        if (query.queryItemValue(QStringLiteral("client_id")) == clientId)
            return query.queryItemValue(QStringLiteral("state"));
    }
    // No recorded URL for that client gives an empty state, which a redirect would then fail to
    // match.
    return {};
}

} // namespace

// Each slot builds its own objects. The only state shared across slots is the recorded URL list
// and, in `setUpWritesInfoAndOffersToConnect`, the user's `info.json` on disk.
class IntegrationListTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // QtTest calls `cleanup` after every test function, so checks such as `opened().size() == 1`
    // count only that test's sign-ins.
    void cleanup() { opened().clear(); }

    // An installed integration's row tells when it last pulled and whether that worked.
    void rowsShowTheLastPull()
    {
        Fixture f;
        Integration* github = f.integration(QStringLiteral("GitHub"));
        auto* status = f.list.row(github)->findChild<QLabel*>(QStringLiteral("pullStatus"));
        QVERIFY(status);
        github->setInstalled(true);
        // Installing alone does not show the status; it appears only once a pull has ended.
        QVERIFY(!status->isVisible()); // nothing pulled in this run yet

        // A fixed local time; the expected text is formatted with the current locale's short
        // format, so the test holds in any locale.
        const QDateTime at(QDate(2026, 3, 5), QTime(10, 42), Qt::LocalTime);
        const QString time = QLocale().toString(QTime(10, 42), QLocale::ShortFormat);
        // An empty error marks the pull as successful: the label reads "Pulled at …" with no
        // tooltip.
        github->pullEnded(at, {});
        QTRY_VERIFY(status->isVisible());
        QCOMPARE(status->text(), QStringLiteral("Pulled at %1").arg(time));
        QCOMPARE(status->toolTip(), QString());

        // On failure the label changes to "Pull at … failed" and the full error goes into the
        // tooltip rather than the row.
        github->pullEnded(at, Error(QStringLiteral("GitHub answered 500 Internal Server Error. Try again later.")));
        QCOMPARE(status->text(), QStringLiteral("Pull at %1 failed").arg(time));
        QCOMPARE(status->toolTip(), QStringLiteral("GitHub answered 500 Internal Server Error. Try again later."));

        // Signed out, the row no longer speaks of pulls.
        github->setInstalled(false);
        QVERIFY(!f.list.row(github)->findChild<QLabel*>(QStringLiteral("pullStatus"))->isVisible());
        // When `LEDGERLY_SHOTS` names a directory, the test installs two integrations with a
        // finished pull and saves a picture of the list there.
        if (const QByteArray shots = qgetenv("LEDGERLY_SHOTS"); !shots.isEmpty()) {
            github->setInstalled(true);
            Integration* google = f.integration(QStringLiteral("Google Calendar"));
            google->setInstalled(true);
            google->pullEnded(at, {});
            // Lets pending layout and repaint events run so the grab shows the updated rows.
            QCoreApplication::processEvents();
            f.list.grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/integrations.png"));
        }
    }

    void sectionsRegroup()
    {
        Fixture f;
        QCOMPARE(f.list.section(State::Installed), QStringList());
        // Row order within a section is fixed by the store, not alphabetical: Slack sits between
        // GitHub and Google Calendar.
        QCOMPARE(f.list.section(State::Available), (QStringList{"GitHub", "Slack", "Google Calendar"}));
        QCOMPARE(f.list.section(State::Upcoming), (QStringList{"GitLab", "Jira", "Microsoft 365", "Zoom"}));
        QVERIFY(f.list.findChild<QWidget*>(QStringLiteral("Installed section"))->isHidden());
        QCOMPARE(f.button(QStringLiteral("GitHub"))->imageName(), QStringLiteral("Download Colour"));
        QCOMPARE(f.button(QStringLiteral("GitHub"))->toolTip(), QStringLiteral("Connect GitHub"));
        // An upcoming row offers nothing, but its button keeps its place.
        QVERIFY(f.button(QStringLiteral("Zoom"))->isHidden());
        // The hidden button keeps its space, so the name columns of upcoming and available rows
        // stay aligned.
        QVERIFY(f.button(QStringLiteral("Zoom"))->sizePolicy().retainSizeWhenHidden());

        // Installing moves the row from Available to Installed at once and turns its button into
        // the configure button.
        f.integration(QStringLiteral("Google Calendar"))->setInstalled(true);
        QCOMPARE(f.list.section(State::Installed), QStringList{"Google Calendar"});
        QCOMPARE(f.list.section(State::Available), (QStringList{"GitHub", "Slack"}));
        QVERIFY(f.list.findChild<QWidget*>(QStringLiteral("Installed section"))->isVisibleTo(&f.list));
        IconButton* gears = f.button(QStringLiteral("Google Calendar"));
        QCOMPARE(gears->imageName(), QStringLiteral("Gears Colour"));
        QCOMPARE(gears->toolTip(), QStringLiteral("Edit Google Calendar rules"));

        // Clicking the gears button asks for configuration through the list's signal, whose first
        // argument is the integration's name.
        QSignalSpy configure(&f.list, &IntegrationListView::configureRequested);
        QTest::mouseClick(gears, Qt::LeftButton);
        QCOMPARE(configure.count(), 1);
        QCOMPARE(configure.first().first().toString(), QStringLiteral("Google Calendar"));

        // Removed: back under "Available", and the heading of an empty section goes away.
        f.integration(QStringLiteral("Google Calendar"))->client()->forgetTokens();
        f.integration(QStringLiteral("Google Calendar"))->setInstalled(false);
        QCOMPARE(f.list.section(State::Installed), QStringList());
        QCOMPARE(f.list.section(State::Available), (QStringList{"GitHub", "Slack", "Google Calendar"}));
        QCOMPARE(f.button(QStringLiteral("Google Calendar"))->imageName(), QStringLiteral("Download Colour"));
    }

    void setUpWritesInfoAndOffersToConnect_data()
    {
        // Null means no `info.json` is written before the test; an empty array would write an
        // empty file.
        QTest::addColumn<QByteArray>("before"); // the user's info.json before, none when null
        QTest::addColumn<QString>("missing");   // what the row says GitHub lacks
        QTest::addColumn<bool>("keyringRefuses");
        QTest::addColumn<QString>("problem"); // what the form says when nothing is written; empty when all is
        const QString both = QStringLiteral("Not set up: needs a client ID and secret of its own.");
        // Each row gives the file before, the row's "needs …" text, whether the keyring refuses,
        // and the expected problem. An empty problem means the save succeeds.
        QTest::newRow("no file yet") << QByteArray() << both << false << QString();
        // The existing ID "old" means only the secret is reported missing. The other keys,
        // including the unknown one, must survive the save.
        QTest::newRow("merged into the user's file")
            << QByteArray(R"({"Google Calendar Client ID": "g-id", "Google Calendar Client Secret": "g-s",
                             "GitHub Client ID": "old", "Unknown": 7})")
            << QStringLiteral("Not set up: needs a client secret.") << false << QString();
        // A secret in the file counts, so only the ID is missing. After saving, the file must no
        // longer hold that secret.
        QTest::newRow("a secret put into the file by hand is replaced")
            << QByteArray(R"({"GitHub Client Secret": "by-hand"})")
            << QStringLiteral("Not set up: needs a client ID of its own.") << false << QString();
        // Unparsable JSON blocks the save with an error naming it. The file's bytes must stay
        // exactly as they were.
        QTest::newRow("a file that is not JSON is left alone")
            << QByteArray("{ not json") << both << false << QStringLiteral("not a JSON object");
        // If the keyring refuses, the ID is not written either, so no file appears.
        QTest::newRow("a keyring that refuses the secret: nothing is written")
            << QByteArray() << both << true << QStringLiteral("The keyring did not keep the client secret (locked)");
    }

    // Without a client, GitHub's row says what it lacks and offers "Set up…": the form writes the client ID into
    // the user's info.json (readable by the user alone, what was there kept) and the secret into the keyring,
    // never into the file, and the row offers to connect.
    void setUpWritesInfoAndOffersToConnect()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, missing);
        QFETCH(bool, keyringRefuses);
        QFETCH(QString, problem);
        // An empty `problem` means the save is expected to succeed, which picks which half of the
        // test runs.
        const bool written = problem.isEmpty();
        const QString path = ClientConfig::userPath();
        // Removes the whole directory holding the user config so every data row starts without a
        // file.
        QDir(QFileInfo(path).absolutePath()).removeRecursively();
        if (!before.isNull()) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(before);
            file.close();
            // The file starts readable by group and others; the success path checks that the save
            // removes those permissions.
            QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                        QFileDevice::ReadOther));
        }
        TestServices services;
        services.openBrowser = Fixture::openInList;
        if (keyringRefuses)
            services.secrets.refusal = Error(QStringLiteral("locked"));
        // Loads from the user's file on disk rather than from `info(server)`, so the row reflects
        // `before`.
        IntegrationStore store(ClientConfig::load(), services.services());
        AlertContext alerts;
        IntegrationListView list(&store, &alerts);
        list.resize(560, 500);
        list.show();
        // The window must be active for the `hasFocus` checks below to hold.
        list.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&list));
        Integration* github = store.integration(QStringLiteral("GitHub"));
        IntegrationView* row = list.row(github);
        auto* missingLabel = row->findChild<QLabel*>(QStringLiteral("integrationMissing"));
        auto* setUp = row->findChild<QPushButton*>(QStringLiteral("setUpButton"));
        QVERIFY(missingLabel->isVisible() && setUp->isVisible());
        QCOMPARE(missingLabel->text(), missing);
        // Slack takes the user's own token instead of a client: no word, no button.
        QVERIFY(!list.row(store.integration(QStringLiteral("Slack")))
                     ->findChild<QPushButton*>(QStringLiteral("setUpButton"))
                     ->isVisible());

        QTest::mouseClick(setUp, Qt::LeftButton);
        auto* form = row->findChild<QWidget*>(QStringLiteral("clientSetupForm"));
        QVERIFY(form && form->isVisible());
        QVERIFY(!setUp->isVisible());
        auto* id = form->findChild<QLineEdit*>(QStringLiteral("clientIdField"));
        auto* secret = form->findChild<QLineEdit*>(QStringLiteral("clientSecretField"));
        // The form is prefilled with the ID already in the file, "old" in the merged row;
        // otherwise it starts empty.
        QCOMPARE(id->text(), before.contains("old") ? QStringLiteral("old") : QString());
        QCOMPARE(secret->echoMode(), QLineEdit::Password);
        QVERIFY(!form->findChild<QLabel*>(QStringLiteral("setupSteps"))->text().isEmpty());
        id->clear();
        // The spaces around the typed ID are dropped: the file must end up holding "typed-id".
        QTest::keyClicks(id, QStringLiteral(" typed-id "));
        auto* problemLabel = form->findChild<QLabel*>(QStringLiteral("setupProblem"));
        // Saving without a secret shows a problem and moves focus to the secret field, where the
        // next keystrokes go.
        QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("saveSetup")), Qt::LeftButton);
        QVERIFY(problemLabel->isVisible()); // the secret is missing
        QVERIFY(secret->hasFocus());
        QTest::keyClicks(secret, QStringLiteral("typed-secret"));
        // Return in the secret field submits the form like the save button.
        QTest::keyClick(secret, Qt::Key_Return);

        QFile file(path);
        // Failure path: the problem label stays, the file is absent or byte-for-byte unchanged,
        // and GitHub remains Upcoming.
        if (!written) {
            QVERIFY(problemLabel->isVisible());
            QVERIFY2(problemLabel->text().contains(problem), qPrintable(problemLabel->text()));
            if (before.isNull()) {
                QVERIFY(!file.exists());
            } else {
                QVERIFY(file.open(QIODevice::ReadOnly));
                QCOMPARE(file.readAll(), before);
            }
            QCOMPARE(github->state(), State::Upcoming);
            // Escape leaves the form, and the typed secret with it.
            QTest::keyClick(secret, Qt::Key_Escape);
            QTRY_VERIFY(!row->findChild<QWidget*>(QStringLiteral("clientSetupForm")));
            QVERIFY(setUp->isVisible() && setUp->hasFocus());
            return;
        }
        // After the save no group or other permission bit remains, although the file started as
        // owner read/write plus group and other read.
        QCOMPARE(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                                       QFileDevice::WriteOther),
                 QFileDevice::Permissions());
        // Only `info.json` is left in the directory: the save leaves no extra file beside it.
        QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files), QStringList{"info.json"});
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject values = QJsonDocument::fromJson(file.readAll()).object();
        QCOMPARE(values.value(QStringLiteral("GitHub Client ID")).toString(), QStringLiteral("typed-id"));
        // The secret goes only to the keyring, and a secret typed into the file by hand is removed
        // from it.
        QVERIFY(!values.contains(QStringLiteral("GitHub Client Secret")));
        QCOMPARE(services.secrets.secrets, (QHash<QString, QString>{{"GitHub Client Secret", "typed-secret"}}));
        // Only the merged row had other keys; they must come through the save unchanged.
        if (before.contains("g-id")) {
            QCOMPARE(values.value(QStringLiteral("Google Calendar Client ID")).toString(), QStringLiteral("g-id"));
            QCOMPARE(values.value(QStringLiteral("Unknown")).toInt(), 7);
        }

        // Available now: the form is gone (with the secret typed into it) and Connect signs in with the new client.
        QCOMPARE(github->state(), State::Available);
        QCOMPARE(list.section(State::Available).first(), QStringLiteral("GitHub"));
        QTRY_VERIFY(!row->findChild<QWidget*>(QStringLiteral("clientSetupForm")));
        QVERIFY(!missingLabel->isVisible() && !setUp->isVisible());
        IconButton* connect = row->findChild<IconButton*>(QStringLiteral("integrationButton"));
        // Focus lands on Connect, so a keyboard user can sign in next.
        QVERIFY(connect->hasFocus());
        QCOMPARE(connect->toolTip(), QStringLiteral("Connect GitHub"));
        QTest::mouseClick(connect, Qt::LeftButton);
        QCOMPARE(opened().size(), 1);
        QCOMPARE(QUrlQuery(opened().first()).queryItemValue(QStringLiteral("client_id")), QStringLiteral("typed-id"));
        // Ends the sign-in left pending by the click so nothing waits on it after the test.
        github->client()->abortAuthorization();
    }

    void keptSecretSignsIn_data()
    {
        // `file` is copied per row and then extended with GitHub's ID and the fake server's
        // endpoints.
        QTest::addColumn<QJsonObject>("file"); // info.json besides GitHub's ID and the fake's endpoints
        QTest::addColumn<bool>("kept");        // the keyring holds "kept-secret"
        QTest::addColumn<bool>("refused");     // the keyring will not answer
        QTest::addColumn<QString>("missing");  // what the row says at the end; empty when GitHub can connect
        QTest::addColumn<QString>("sent");     // the client_secret of the token request
        // Rows pick whether the keyring holds "kept-secret" and whether it refuses, and give the
        // final "needs …" text (empty when GitHub can connect) and the client secret the token
        // request must carry.
        QTest::newRow("kept in the keyring") << QJsonObject() << true << false << QString() << "kept-secret";
        QTest::newRow("put into the file by hand, which comes first")
            << QJsonObject{{"GitHub Client Secret", "by-hand"}} << true << false << QString() << "by-hand";
        QTest::newRow("none kept") << QJsonObject() << false << false
                                   << QStringLiteral("Not set up: needs a client secret.") << QString();
        QTest::newRow("the keyring refuses")
            << QJsonObject() << true << true
            << QStringLiteral("Not set up: the keyring did not give its client secret (locked).") << QString();
    }

    // A client whose ID is in info.json and whose secret the form put into the keyring signs in with that secret.
    // The keyring may answer late: until then the row says it waits, and nothing can sign in or renew.
    void keptSecretSignsIn()
    {
        QFETCH(QJsonObject, file);
        QFETCH(bool, kept);
        QFETCH(bool, refused);
        QFETCH(QString, missing);
        QFETCH(QString, sent);
        FakeHttpServer server;
        server.setHandler([](const HttpRequest& request) {
            if (request.path == QLatin1String("/token"))
                return HttpResponse::json(200, R"({"access_token":"fresh","token_type":"bearer","expires_in":3600})");
            return HttpResponse::text(404);
        });
        file.insert(QStringLiteral("GitHub Client ID"), QStringLiteral("GitHub-id"));
        file.insert(QStringLiteral("GitHub Authorize URL"), server.url(QStringLiteral("/authorize")).toString());
        file.insert(QStringLiteral("GitHub Token URL"), server.url(QStringLiteral("/token")).toString());
        TestServices services;
        services.openBrowser = Fixture::openInList;
        // `held` keeps the keyring from answering until `release()`; that gap is what shows the
        // waiting text.
        services.secrets.held = true;
        if (kept)
            services.secrets.secrets.insert(QStringLiteral("GitHub Client Secret"), QStringLiteral("kept-secret"));
        if (refused)
            services.secrets.refusal = Error(QStringLiteral("locked"));
        IntegrationStore store{ClientConfig(file), services.services()};
        AlertContext alerts;
        IntegrationListView list(&store, &alerts);
        list.resize(560, 500);
        list.show();
        Integration* github = store.integration(QStringLiteral("GitHub"));
        IntegrationView* row = list.row(github);
        auto* missingLabel = row->findChild<QLabel*>(QStringLiteral("integrationMissing"));
        // With the secret in the file there is nothing to wait for. Otherwise GitHub stays
        // Upcoming and unconfigured until the keyring answers.
        if (!file.contains(QStringLiteral("GitHub Client Secret"))) {
            QCOMPARE(github->state(), State::Upcoming);
            QVERIFY(!github->client()->isConfigured());
            QCOMPARE(missingLabel->text(), QStringLiteral("Waiting for the keyring to give its client secret."));
        }
        // Releases the held answer; the checks right after it expect the row already updated, with
        // no waiting.
        services.secrets.release();
        // Rows with a "needs …" text end here: still Upcoming, with the set-up button offered
        // again.
        if (!missing.isEmpty()) {
            QCOMPARE(github->state(), State::Upcoming);
            QVERIFY(!github->client()->isConfigured());
            QCOMPARE(missingLabel->text(), missing);
            QVERIFY(row->findChild<QPushButton*>(QStringLiteral("setUpButton"))->isVisible());
            return;
        }
        QCOMPARE(github->state(), State::Available);
        QVERIFY(!missingLabel->isVisible());
        QTest::mouseClick(row->findChild<IconButton*>(QStringLiteral("integrationButton")), Qt::LeftButton);
        // A redirect carrying the state of the sign-in just opened, which the store routes to
        // GitHub by the last path component.
        QUrl redirect(QStringLiteral("ledgerly://oauth2/GitHub"));
        redirect.setQuery(QStringLiteral("code=the-code&state=") + stateFor(QStringLiteral("GitHub-id")));
        QVERIFY(store.handleRedirect(redirect).isSuccess());
        QTRY_COMPARE(alerts.message(), std::optional<QString>(congratulations));
        QCOMPARE(server.count(QStringLiteral("/token")), 1);
        // The token request is form-encoded; its `client_secret` shows which source won.
        QCOMPARE(server.requests().last().form().queryItemValue(QStringLiteral("client_secret")), sent);
        QVERIFY(github->isInstalled());
    }

    void signInThroughTheBrowser()
    {
        Fixture f;
        IconButton* download = f.button(QStringLiteral("GitHub"));
        QTest::mouseClick(download, Qt::LeftButton);
        QCOMPARE(opened().size(), 1);
        QCOMPARE(opened().first().path(), QStringLiteral("/authorize"));

        // While it runs the button shows "Download" and ignores clicks; the line under the name can cancel it
        // and, with the browser open, offers no address.
        QCOMPARE(download->imageName(), QStringLiteral("Download"));
        QVERIFY(!download->isEnabled());
        // The click on the disabled button is ignored, so no second sign-in URL is recorded.
        QTest::mouseClick(download, Qt::LeftButton);
        QCOMPARE(opened().size(), 1);
        auto* panel = f.list.row(f.integration(QStringLiteral("GitHub")))->findChild<QWidget*>("signInPanel");
        QVERIFY(panel->isVisible());
        QVERIFY(panel->findChild<QPushButton*>(QStringLiteral("cancelSignIn"))->isVisible());
        // The address field appears only when no browser could be opened.
        QVERIFY(!panel->findChild<QLineEdit*>(QStringLiteral("signInAddress"))->isVisible());

        QUrl redirect(QStringLiteral("ledgerly://oauth2/GitHub"));
        redirect.setQuery(QStringLiteral("code=the-code&state=") + stateFor(QStringLiteral("GitHub-id")));
        // Completing the redirect triggers one token request. The row then moves to Installed with
        // the gears button enabled, and the sign-in panel is hidden.
        QVERIFY(f.store.handleRedirect(redirect).isSuccess());
        QTRY_COMPARE(f.alerts.message(), std::optional<QString>(congratulations));
        QCOMPARE(f.server.count(QStringLiteral("/token")), 1);
        QVERIFY(f.integration(QStringLiteral("GitHub"))->isInstalled());
        QCOMPARE(f.list.section(State::Installed), QStringList{"GitHub"});
        QCOMPARE(f.list.section(State::Available), (QStringList{"Slack", "Google Calendar"}));
        QCOMPARE(f.button(QStringLiteral("GitHub"))->imageName(), QStringLiteral("Gears Colour"));
        QVERIFY(f.button(QStringLiteral("GitHub"))->isEnabled());
        QVERIFY(!panel->isVisible());
    }

    void browserThatCannotOpen_data()
    {
        QTest::addColumn<QString>("name");
        // Google Calendar's redirect is expected to be an http loopback address, checked below by
        // a port probe, while GitHub uses its own scheme.
        QTest::addColumn<bool>("failsLater"); // the desktop's opener starts, then finds no browser
        QTest::newRow("own scheme") << "GitHub" << false;
        QTest::newRow("loopback") << "Google Calendar" << false;
        QTest::newRow("opener fails later") << "GitHub" << true;
    }

    // No browser: the row says so and shows the sign-in address with a Copy button; its Cancel ends the sign-in
    // for good, so that the redirect that comes later with its state changes nothing.
    void browserThatCannotOpen()
    {
        QFETCH(QString, name);
        QFETCH(bool, failsLater);
        Fixture f;
        std::function<void()> failOpener;
        // Returning false reports at once that no browser opened. Returning true reports the
        // opener as started, and its stored failure callback is invoked later by the test.
        f.services.openBrowser = [&failOpener, failsLater](const QUrl& url, const std::function<void()>& failed) {
            opened().append(url);
            failOpener = failed;
            return failsLater;
        };
        Integration* integration = f.integration(name);
        QWidget* row = f.list.row(integration);
        f.list.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.list));
        // Focus and Space stand in for a keyboard user, which decides where focus must land once
        // the button disables.
        row->findChild<IconButton*>(QStringLiteral("integrationButton"))->setFocus(Qt::TabFocusReason);
        QTest::keyClick(f.button(name), Qt::Key_Space);
        QVERIFY(integration->client()->isAuthorizing());
        if (failsLater) {
            QVERIFY(!row->findChild<QLineEdit*>(QStringLiteral("signInAddress"))->isVisible());
            // Before the callback the row still waits on the opener and shows no address; calling
            // it brings the fallback up.
            failOpener();
        }
        // Lets queued updates from the failure reach the row before it is inspected.
        QCoreApplication::processEvents();

        auto* message = row->findChild<QLabel*>(QStringLiteral("signInMessage"));
        auto* address = row->findChild<QLineEdit*>(QStringLiteral("signInAddress"));
        auto* copy = row->findChild<QPushButton*>(QStringLiteral("copySignInAddress"));
        auto* cancel = row->findChild<QPushButton*>(QStringLiteral("cancelSignIn"));
        QVERIFY(message->isVisible() && address->isVisible() && copy->isVisible() && cancel->isVisible());
        QVERIFY2(message->text().startsWith(QStringLiteral("Ledgerly could not open a web browser")),
                 qPrintable(message->text()));
        QCOMPARE(QUrl(address->text()), opened().constLast());
        QVERIFY(address->isReadOnly());
        // The keyboard user, whose button was just disabled, lands on Copy (on Cancel while the opener ran).
        QVERIFY((failsLater ? cancel : copy)->hasFocus());
        QVERIFY(!copy->accessibleName().isEmpty() && !cancel->accessibleName().isEmpty());
        // Failing to open a browser is reported in the row only, not as an alert.
        QVERIFY(!f.alerts.message());

        // Cleared first, so the comparison after Space proves that Copy wrote the address.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(copy, Qt::Key_Space);
        QCOMPARE(QUrl(QGuiApplication::clipboard()->text()), opened().constLast());

        const QString state = QUrlQuery(opened().constLast()).queryItemValue(QStringLiteral("state"));
        // Builds the redirect the browser would have sent, from the sign-in's own `redirect_uri`
        // and `state`, to show that it arrives too late.
        QUrl redirect(
            QUrlQuery(opened().constLast()).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        redirect.setQuery(QStringLiteral("code=late&state=") + state);
        // Cancel ends the sign-in, hides the panel and restores an enabled Connect button.
        QTest::mouseClick(cancel, Qt::LeftButton);
        QVERIFY(!integration->client()->isAuthorizing());
        QVERIFY(!row->findChild<QWidget*>(QStringLiteral("signInPanel"))->isVisible());
        QVERIFY(f.button(name)->isEnabled());
        QCOMPARE(f.button(name)->toolTip(), QStringLiteral("Connect ") + name);

        // For a loopback redirect the local listener must be closed after Cancel: a connection to
        // its port must fail within one second.
        if (redirect.scheme() == QLatin1String("http")) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, quint16(redirect.port()));
            QVERIFY(!probe.waitForConnected(1000));
        }
        // The late redirect is rejected: GitHub or Google Calendar stays uninstalled and no token
        // is requested.
        QVERIFY(integration->client()->handleRedirectUrl(redirect).isFailure());
        QVERIFY(!integration->isInstalled());
        QCOMPARE(f.server.count(QStringLiteral("/token")), 0);
    }

    void redirectReachesOnlyItsIntegration()
    {
        Fixture f;
        OAuth2Client* github = f.integration(QStringLiteral("GitHub"))->client();
        OAuth2Client* google = f.integration(QStringLiteral("Google Calendar"))->client();
        QTest::mouseClick(f.button(QStringLiteral("GitHub")), Qt::LeftButton);
        QTest::mouseClick(f.button(QStringLiteral("Google Calendar")), Qt::LeftButton);
        // Both sign-ins run at once, each with its own state.
        QVERIFY(github->isAuthorizing() && google->isAuthorizing());

        // A URL naming no integration is ignored.
        QVERIFY(f.store.handleRedirect(QUrl(QStringLiteral("ledgerly://oauth2/Other?code=x&state=y"))).isSuccess());
        QVERIFY(github->isAuthorizing() && google->isAuthorizing());

        // A URL without the sign-in's state may come from any program: it is ignored, and both wait on.
        const Result<void> foreign =
            f.store.handleRedirect(QUrl(QStringLiteral("ledgerly://oauth2/GitHub?code=x&state=y")));
        QVERIFY(foreign.isFailure());
        // A GitHub URL with the wrong state fails with `StateMismatch` but ends neither sign-in.
        QCOMPARE(foreign.error().code(), int(OAuth2Error::StateMismatch));
        QVERIFY(github->isAuthorizing() && google->isAuthorizing());

        // A URL for GitHub with its state is handed to GitHub's client only: its error ends GitHub's sign-in alone.
        QVERIFY(f.store
                    .handleRedirect(QUrl(QStringLiteral("ledgerly://oauth2/GitHub?error=access_denied&state=") +
                                         stateFor(QStringLiteral("GitHub-id"))))
                    .isFailure());
        QVERIFY(!github->isAuthorizing());
        QVERIFY(google->isAuthorizing());
        QCOMPARE(f.server.count(QStringLiteral("/token")), 0);
        QVERIFY(!f.integration(QStringLiteral("GitHub"))->isInstalled());

        // Ends the remaining sign-in so nothing stays pending after the test.
        google->abortAuthorization();
    }

    void cancelledSignIn()
    {
        Fixture f;
        IconButton* download = f.button(QStringLiteral("GitHub"));
        QTest::mouseClick(download, Qt::LeftButton);
        // Aborting has the same effect as a cancelled browser sign-in: an alert with a reason, and
        // the Connect button back.
        f.integration(QStringLiteral("GitHub"))->client()->abortAuthorization();
        const QString message = f.alerts.message().value_or(QString());
        QVERIFY2(message.startsWith(authorisationFailed) && message.size() > authorisationFailed.size(),
                 qPrintable(message));
        QVERIFY(!f.integration(QStringLiteral("GitHub"))->isInstalled());
        QCOMPARE(download->imageName(), QStringLiteral("Download Colour"));
        QVERIFY(download->isEnabled());
    }

    void lastPathComponent_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("component");
        // "Google%20Calendar" must come back decoded, and a deeper path yields only its last part.
        QTest::newRow("name and query") << QUrl(QStringLiteral("ledgerly://oauth2/GitHub?code=x&state=y"))
                                        << QStringLiteral("GitHub");
        QTest::newRow("encoded space") << QUrl(QStringLiteral("ledgerly://oauth2/Google%20Calendar?code=x"))
                                       << QStringLiteral("Google Calendar");
        // An empty last segment, from a trailing slash or no path at all, yields an empty name,
        // which `handleRedirect` then matches to no integration.
        QTest::newRow("trailing slash") << QUrl(QStringLiteral("ledgerly://oauth2/GitHub/")) << QString();
        QTest::newRow("no name") << QUrl(QStringLiteral("ledgerly://oauth2")) << QString();
        QTest::newRow("deeper path") << QUrl(QStringLiteral("ledgerly://oauth2/x/Zoom")) << QStringLiteral("Zoom");
    }
    void lastPathComponent()
    {
        QFETCH(QUrl, url);
        QFETCH(QString, component);
        QCOMPARE(IntegrationStore::lastPathComponent(url), component);
    }
};

// Expands to the test executable's `main`, running `IntegrationListTest` in a GUI test
// environment.
LEDGERLY_GUI_TEST_MAIN(IntegrationListTest)
#include "tst_integration_list.moc"
