// A GitHub pull of a busy day from a fake GitHub on 127.0.0.1 that answers every request 50 ms after it
// arrived: the user, ten pages of 30 events, and 20 pull requests in today's shape (without their titles) to
// ask for. Beside it, the same pull with every request sent only after the previous answer. Wall time is
// shown as a multiple of one round trip (50 ms); the floor is the number of dependent steps (user, pages,
// pull requests: 3). The side-by-side pull runs over HTTP/1.1 (at most six connections to a host) and over
// cleartext HTTP/2 with prior knowledge (one connection), as GitHub answers. Prints the ratios.
//
// The GitLab pull of a busy day over HTTP/2 likewise: three pages of the day's events (the first says how many
// there are), then each pushed project and commit; its floor is its three dependent steps too.

#include "FakeHttpServer.h"
#include "core/Clock.h"
#include "integrations/GithubIntegration.h"
#include "integrations/GithubItems.h"
#include "integrations/GithubRecords.h"
#include "integrations/GitlabIntegration.h"
#include "platform/ClientConfig.h"
#include "platform/oauth2/ClientSecretKeychain.h"
#include "platform/oauth2/InMemoryTokenStore.h"
#include "platform/oauth2/NetworkAccess.h"
#include "platform/oauth2/OAuth2Services.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QUrlQuery>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

using namespace ledgerly;

namespace {

constexpr int roundTripMs = 50;
constexpr int pullRequests = 20;
const QDate busyDay(2026, 3, 5);

// The busy day's answers by path and query, naming pull requests on the server at base.
QHash<QString, QByteArray> busyDayAnswers(const QString& base)
{
    QHash<QString, QByteArray> answers;
    const QString at = QDateTime(busyDay, QTime(12, 0), Qt::LocalTime).toUTC().toString(Qt::ISODate);
    answers["/user"] = QJsonDocument(QJsonObject{{"name", "N"}, {"id", 1}, {"login", "octocat"}}).toJson();
    int id = 0;
    for (int page = 1; page <= 10; ++page) {
        QJsonArray events;
        for (int i = 0; i < 30; ++i, ++id) {
            QJsonObject payload;
            QString type;
            if (id % 5 == 0) {
                // Three events for each of the 20 pull requests.
                const int number = (id / 5) % pullRequests;
                type = QStringLiteral("PullRequestEvent");
                payload = {{"action", (id / 5) < pullRequests ? "opened" : "closed"},
                           {"pull_request",
                            QJsonObject{{"id", 1000 + number},
                                        {"url", base + QStringLiteral("/repos/team/app/pulls/%1").arg(number)}}}};
            } else if (id % 5 == 1) {
                type = QStringLiteral("PushEvent");
                payload = {{"commits", QJsonArray{QJsonObject{{"sha", QString::number(id)},
                                                              {"message", "Merge pull request #1 from a/b"}}}}};
            } else {
                type = QStringLiteral("IssueCommentEvent");
                payload = {{"action", "created"}};
            }
            events.append(
                QJsonObject{{"id", QString::number(id)}, {"type", type}, {"created_at", at}, {"payload", payload}});
        }
        answers[QStringLiteral("/users/octocat/events?page=%1").arg(page)] = QJsonDocument(events).toJson();
    }
    for (int number = 0; number < pullRequests; ++number)
        answers[QStringLiteral("/repos/team/app/pulls/%1").arg(number)] =
            QJsonDocument(QJsonObject{{"id", 1000 + number}, {"title", QStringLiteral("Change %1").arg(number)}})
                .toJson();
    return answers;
}

// A busy GitLab day in the documented shapes, by path and query as the pull asks for them: 250 events on three
// pages (merge requests opened, approved, commented, merged; issues; 21 pushes to four projects), each project
// and each pushed commit. An answer with headers is an object {"body", "headers"}.
QJsonObject busyGitlabDay()
{
    QJsonObject answers;
    const QString at = QDateTime(busyDay, QTime(12, 0), Qt::LocalTime).toUTC().toString(Qt::ISODateWithMs);
    const QString query = QStringLiteral("/api/v4/events?after=%1&before=%2&page=%3&per_page=100");
    const QString after = busyDay.addDays(-2).toString(Qt::ISODate);
    const QString before = busyDay.addDays(2).toString(Qt::ISODate);
    const char* actions[] = {"opened", "approved", "commented on", "accepted", "closed"};
    int id = 0;
    for (int page = 1; page <= 3; ++page) {
        QJsonArray events;
        for (int i = 0; i < (page < 3 ? 100 : 50); ++i, ++id) {
            const qint64 project = 1 + id % 4;
            QJsonObject event{{"id", id}, {"project_id", project}, {"created_at", at}, {"author_id", 1}};
            if (id % 12 == 0) {
                const QString sha = QStringLiteral("%1").arg(id, 40, 10, QLatin1Char('0'));
                event.insert("action_name", "pushed to");
                event.insert("push_data", QJsonObject{{"action", "pushed"},
                                                      {"ref_type", "branch"},
                                                      {"ref", id % 24 == 0 ? "main" : "topic"},
                                                      {"commit_to", sha},
                                                      {"commit_title", QStringLiteral("Change %1").arg(id)}});
                answers.insert(QStringLiteral("/api/v4/projects/%1/repository/commits/%2").arg(project).arg(sha),
                               QString::fromUtf8(QJsonDocument(QJsonObject{{"id", sha},
                                                                           {"title", "Change"},
                                                                           {"parent_ids", QJsonArray{"a", "b"}}})
                                                     .toJson(QJsonDocument::Compact)));
            } else {
                const char* action = actions[id % 5];
                const bool isComment = QByteArray(action) == "commented on";
                event.insert("action_name", action);
                event.insert("target_id", 1000 + id % 40);
                event.insert("target_iid", id % 40);
                event.insert("target_type", isComment ? "DiffNote" : id % 3 ? "MergeRequest" : "Issue");
                event.insert("target_title", QStringLiteral("Item %1").arg(id % 40));
                if (isComment)
                    event.insert("note", QJsonObject{{"noteable_type", "MergeRequest"},
                                                     {"noteable_id", 1000 + id % 40},
                                                     {"noteable_iid", id % 40}});
            }
            events.append(event);
        }
        const QJsonObject headers{{"x-page", QString::number(page)},
                                  {"x-per-page", "100"},
                                  {"x-total", "250"},
                                  {"x-total-pages", "3"},
                                  {"x-next-page", page < 3 ? QString::number(page + 1) : QString()}};
        answers.insert(query.arg(after, before).arg(page),
                       QJsonObject{{"body", QString::fromUtf8(QJsonDocument(events).toJson(QJsonDocument::Compact))},
                                   {"headers", headers}});
    }
    for (qint64 project = 1; project <= 4; ++project)
        answers.insert(QStringLiteral("/api/v4/projects/%1").arg(project),
                       QString::fromUtf8(QJsonDocument(QJsonObject{{"id", project},
                                                                   {"path_with_namespace", "team/app"},
                                                                   {"default_branch", "main"}})
                                             .toJson(QJsonDocument::Compact)));
    return answers;
}

// The busy day over HTTP/1.1, each answer sent roundTripMs after its request arrived, on its own connection.
class SlowGithub
{
public:
    SlowGithub()
    {
        m_answers = busyDayAnswers(url().toString());
        m_server.setDelayMs(roundTripMs);
        m_server.setHandler([this](const test::HttpRequest& request) {
            const QString query = request.query.toString();
            const QString key = request.path + (query.isEmpty() ? QString() : QLatin1Char('?') + query);
            return test::HttpResponse::json(200, m_answers.value(key, QByteArrayLiteral("[]")));
        });
    }

    QUrl url() const { return m_server.url(); }

private:
    test::FakeHttpServer m_server;
    QHash<QString, QByteArray> m_answers;
};

// A slow service over cleartext HTTP/2 (bench/github_h2.mjs under node), all requests sharing one connection,
// answering what answersAt gives for the server's own base address.
class SlowServiceOverHttp2
{
public:
    explicit SlowServiceOverHttp2(const std::function<QJsonObject(const QString& base)>& answersAt)
    {
        // Named at once: the fake is told where its answers will be before they can be written.
        if (!m_answers.open()) {
            std::fprintf(stderr, "cannot make the HTTP/2 fake's answers file\n");
            std::exit(1);
        }
        m_node.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_node.start(QStringLiteral("node"), {QStringLiteral(LEDGERLY_BENCH_DIR "/github_h2.mjs"), m_answers.fileName(),
                                              QString::number(roundTripMs)});
        if (!m_node.waitForStarted() || !m_node.waitForReadyRead(10000)) {
            std::fprintf(stderr, "cannot start the HTTP/2 fake (node bench/github_h2.mjs)\n");
            std::exit(1);
        }
        m_url = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(QString::fromLatin1(m_node.readLine().trimmed())));
        if (m_answers.write(QJsonDocument(answersAt(m_url.toString())).toJson()) < 0 || !m_answers.flush()) {
            std::fprintf(stderr, "cannot write the HTTP/2 fake's answers\n");
            std::exit(1);
        }
    }
    ~SlowServiceOverHttp2()
    {
        m_node.closeWriteChannel();
        if (!m_node.waitForFinished(5000))
            m_node.kill();
    }

    QUrl url() const { return m_url; }

private:
    QTemporaryFile m_answers;
    QProcess m_node;
    QUrl m_url;
};

// Asks for HTTP/2 with prior knowledge on the loopback address, where no TLS negotiates it; the application's
// own network access manager keeps its choice for real endpoints.
class LoopbackHttp2Network final : public QNetworkAccessManager
{
protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& original, QIODevice* data) override
    {
        QNetworkRequest request(original);
        if (request.url().host() == QStringLiteral("127.0.0.1"))
            request.setAttribute(QNetworkRequest::Http2DirectAttribute, true);
        return QNetworkAccessManager::createRequest(op, request, data);
    }
};

std::unique_ptr<GithubIntegration> makeIntegration(const QUrl& api, OAuth2Services services)
{
    return std::make_unique<GithubIntegration>(ClientConfig(QJsonObject{{"GitHub Client ID", "id"},
                                                                        {"GitHub Client Secret", "secret"},
                                                                        {"GitHub API URL", api.toString()}}),
                                               services);
}

// The GitHub busy day's bodies, by path and query, for the HTTP/2 fake.
QJsonObject githubAnswers(const QString& base)
{
    QJsonObject answers;
    const QHash<QString, QByteArray> bodies = busyDayAnswers(base);
    for (auto it = bodies.cbegin(); it != bodies.cend(); ++it)
        answers.insert(it.key(), QString::fromUtf8(it.value()));
    return answers;
}

struct Setup
{
    SlowGithub github;
    SlowServiceOverHttp2 github2{githubAnswers};
    SlowServiceOverHttp2 gitlab2{[](const QString&) { return busyGitlabDay(); }};
    SystemClock clock;
    InMemoryTokenStore tokens;
    ClientSecretKeychain secrets; // never asked: the secret is in the dictionary
    BrowserOpener openBrowser;
    QNetworkAccessManager network;
    LoopbackHttp2Network network2;
    NetworkAccess access{network};
    NetworkAccess access2{network2};
    std::unique_ptr<GithubIntegration> integration;
    std::unique_ptr<GithubIntegration> integration2;
    std::unique_ptr<GitlabIntegration> gitlab;

    Setup()
    {
        TokenSet stored;
        stored.accessToken = QStringLiteral("bench");
        tokens.write(QStringLiteral("GitHub"), stored);
        tokens.write(QStringLiteral("GitLab"), stored);
        gitlab = std::make_unique<GitlabIntegration>(
            ClientConfig(QJsonObject{{"GitLab Client ID", "id"}, {"GitLab Server URL", gitlab2.url().toString()}}),
            OAuth2Services{clock, tokens, secrets, openBrowser, access2});
        integration = makeIntegration(github.url(), OAuth2Services{clock, tokens, secrets, openBrowser, access});
        integration2 = makeIntegration(github2.url(), OAuth2Services{clock, tokens, secrets, openBrowser, access2});
    }
};

Setup& setup()
{
    static Setup instance;
    return instance;
}

// The same requests, each sent after the previous answer: user, pages 1 to 10, then each pull request.
Future<QList<EventData>> sequentialPull(const GithubIntegration& github, const DayKey& day)
{
    using namespace GithubRecords;
    auto events = std::make_shared<QList<Event>>();
    Future<QString> chain = github.fetchBody(QStringLiteral("user")).map([](QByteArray body) -> Result<QString> {
        Result<User> user = decodeUser(body);
        if (user.isFailure())
            return user.error();
        return user.value().login;
    });
    for (int page = 1; page <= 10; ++page) {
        chain = chain.flatMap([&github, events, page](QString login) {
            return github
                .fetchBody(QStringLiteral("users/%1/events").arg(login),
                           {{QStringLiteral("page"), QString::number(page)}})
                .map([events, login](QByteArray body) -> Result<QString> {
                    Result<QList<Event>> answer = decodeEvents(body);
                    if (answer.isFailure())
                        return answer.error();
                    events->append(answer.value());
                    return login;
                });
        });
    }
    return chain
        .flatMap([&github, events, day](QString) {
            auto kept = std::make_shared<QList<Event>>(GithubIntegration::eventsOfDay(*events, day));
            auto titles = std::make_shared<QHash<QString, QString>>();
            Future<bool> steps = Future<bool>::fromValue(true);
            for (const Event& event : *kept) {
                if (!event.payload.pull_request || event.payload.pull_request->title ||
                    !event.payload.pull_request->url)
                    continue;
                const std::optional<QString> path =
                    GithubItems::pullRequestPath(*event.payload.pull_request->url, github.baseURL());
                if (!path || titles->contains(*path))
                    continue;
                titles->insert(*path, QString());
                steps = steps.flatMap([&github, titles, path = *path](bool) {
                    return github.fetchBody(path).map([titles, path](QByteArray body) -> Result<bool> {
                        Result<PullRequest> pullRequest = decodePullRequest(body);
                        if (pullRequest.isFailure())
                            return pullRequest.error();
                        titles->insert(path, *pullRequest.value().title);
                        return true;
                    });
                });
            }
            return steps.map([&github, kept, titles](bool) {
                for (Event& event : *kept) {
                    if (event.payload.pull_request && !event.payload.pull_request->title &&
                        event.payload.pull_request->url)
                        event.payload.pull_request->title = titles->value(
                            GithubItems::pullRequestPath(*event.payload.pull_request->url, github.baseURL())
                                .value_or(QString()));
                }
                return *kept;
            });
        })
        .map([&github](QList<Event> kept) { return github.makeEventData(kept); });
}

std::map<std::string, double> fastest;

void run(benchmark::State& state, const std::string& name, bool sideBySide, bool http2 = false, bool gitlab = false)
{
    Setup& s = setup();
    GithubIntegration& integration = http2 ? *s.integration2 : *s.integration;
    for (auto _ : state) {
        QEventLoop loop;
        bool done = false;
        qsizetype entries = -1;
        QElapsedTimer timer;
        timer.start();
        const Future<QList<EventData>> pull = gitlab       ? s.gitlab->pullEvents(DayKey(busyDay))
                                              : sideBySide ? integration.pullEvents(DayKey(busyDay))
                                                           : sequentialPull(integration, DayKey(busyDay));
        pull.observe([&](Result<QList<EventData>> result) {
            const qsizetype count = result.isSuccess() ? result.value().size() : -1;
            if (result.isFailure())
                std::fprintf(stderr, "the pull failed: %s\n", qPrintable(result.error().message()));
            QMetaObject::invokeMethod(
                &loop,
                [&, count] {
                    done = true;
                    entries = count;
                    loop.quit();
                },
                Qt::QueuedConnection);
        });
        if (!done)
            loop.exec();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        if (entries <= 0)
            state.SkipWithError("the pull failed");
        state.counters["entries"] = double(entries);
        const double trips = seconds * 1000.0 / roundTripMs;
        state.counters["round_trips"] = trips;
        fastest[name] = fastest.count(name) ? std::min(fastest[name], trips) : trips;
    }
}

void sideBySidePull(benchmark::State& state)
{
    run(state, "side by side", true);
}

void http2Pull(benchmark::State& state)
{
    run(state, "side by side over HTTP/2", true, true);
}

void gitlabHttp2Pull(benchmark::State& state)
{
    run(state, "GitLab side by side over HTTP/2", true, true, true);
}

void sequentialPullBench(benchmark::State& state)
{
    run(state, "one after the other", false);
}

BENCHMARK(http2Pull)->Name("githubPull/http2")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(gitlabHttp2Pull)->Name("gitlabPull/http2")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(sideBySidePull)->Name("githubPull/sideBySide")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(sequentialPullBench)
    ->Name("githubPull/oneAfterTheOther")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // Rules and tokens of this run only: never the user's settings or keychain.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    QCoreApplication app(argc, argv);
    // The OAuth client traces every request; a benchmark prints only its figures.
    QLoggingCategory::setFilterRules(QStringLiteral("ledgerly.oauth2.debug=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double floor = 3.0;
    for (const auto& [name, trips] : fastest)
        std::printf("%s: %.2f round trips (%.2fx the floor of %.0f)\n", name.c_str(), trips, trips / floor, floor);
    if (fastest.count("side by side") && fastest.count("one after the other"))
        std::printf("one after the other / side by side: %.2fx\n",
                    fastest["one after the other"] / fastest["side by side"]);
    return 0;
}
