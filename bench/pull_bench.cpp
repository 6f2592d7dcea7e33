// A GitHub pull of a busy day from a fake GitHub on 127.0.0.1 that answers every request 50 ms after it
// arrived: the user, ten pages of 30 events, and 20 pull requests in today's shape (without their titles) to
// ask for. Beside it, the same pull with every request sent only after the previous answer. Wall time is
// shown as a multiple of one round trip (50 ms); the floor is the number of dependent steps (user, pages,
// pull requests: 3). Prints the ratios.

#include "core/Clock.h"
#include "integrations/GithubIntegration.h"
#include "integrations/GithubRecords.h"
#include "platform/ClientConfig.h"
#include "platform/oauth2/InMemoryTokenStore.h"
#include "platform/oauth2/OAuth2Services.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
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

// Answers each request roundTripMs after it arrived, on its own connection.
class SlowGithub final : public QObject
{
public:
    SlowGithub()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                serve(socket);
        });
        m_server.listen(QHostAddress::LocalHost, 0);
        build();
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }

private:
    void build()
    {
        const QString at = QDateTime(busyDay, QTime(12, 0), Qt::LocalTime).toUTC().toString(Qt::ISODate);
        m_answers["/user"] = QJsonDocument(QJsonObject{{"name", "N"}, {"id", 1}, {"login", "octocat"}}).toJson();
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
                                            {"url", url().toString() +
                                                        QStringLiteral("/repos/team/app/pulls/%1").arg(number)}}}};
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
            m_answers[QStringLiteral("/users/octocat/events?page=%1").arg(page)] = QJsonDocument(events).toJson();
        }
        for (int number = 0; number < pullRequests; ++number)
            m_answers[QStringLiteral("/repos/team/app/pulls/%1").arg(number)] =
                QJsonDocument(QJsonObject{{"id", 1000 + number}, {"title", QStringLiteral("Change %1").arg(number)}})
                    .toJson();
    }

    void serve(QTcpSocket* socket)
    {
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            if (socket->property("read").toBool())
                return;
            const QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
            socket->setProperty("buffer", buffer);
            if (!buffer.contains("\r\n\r\n"))
                return;
            socket->setProperty("read", true);
            const QUrl target(QString::fromLatin1(buffer.left(buffer.indexOf("\r\n")).split(' ').value(1)));
            const QString key = target.path() + (target.hasQuery() ? QLatin1Char('?') + target.query() : QString());
            const QByteArray body = m_answers.value(key, QByteArrayLiteral("[]"));
            QTimer::singleShot(roundTripMs, socket, [socket, body] {
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                              QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                socket->disconnectFromHost();
            });
        });
    }

    QTcpServer m_server;
    QHash<QString, QByteArray> m_answers;
};

struct Setup
{
    SlowGithub github;
    SystemClock clock;
    InMemoryTokenStore tokens;
    BrowserOpener openBrowser;
    QNetworkAccessManager network;
    std::unique_ptr<GithubIntegration> integration;

    Setup()
    {
        TokenSet stored;
        stored.accessToken = QStringLiteral("bench");
        tokens.write(QStringLiteral("GitHub"), stored);
        integration =
            std::make_unique<GithubIntegration>(ClientConfig(QJsonObject{{"GitHub Client ID", "id"},
                                                                         {"GitHub Client Secret", "secret"},
                                                                         {"GitHub API URL", github.url().toString()}}),
                                                OAuth2Services{clock, tokens, openBrowser, network});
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
                const std::optional<QString> path = github.pullRequestPath(*event.payload.pull_request->url);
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
                        event.payload.pull_request->title =
                            titles->value(github.pullRequestPath(*event.payload.pull_request->url).value_or(QString()));
                }
                return *kept;
            });
        })
        .map([](QList<Event> kept) { return GithubIntegration::makeEventData(kept); });
}

std::map<std::string, double> fastest;

void run(benchmark::State& state, const std::string& name, bool sideBySide)
{
    Setup& s = setup();
    for (auto _ : state) {
        QEventLoop loop;
        bool done = false;
        qsizetype entries = -1;
        QElapsedTimer timer;
        timer.start();
        const Future<QList<EventData>> pull =
            sideBySide ? s.integration->pullEvents(DayKey(busyDay)) : sequentialPull(*s.integration, DayKey(busyDay));
        pull.observe([&](Result<QList<EventData>> result) {
            const qsizetype count = result.isSuccess() ? result.value().size() : -1;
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

void sequentialPullBench(benchmark::State& state)
{
    run(state, "one after the other", false);
}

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
