#include "integrations/GithubIntegration.h"

#include "core/Clock.h"
#include "integrations/DayWindow.h"
#include "integrations/EventConfiguration.h"
#include "integrations/EventLabels.h"
#include "integrations/GithubItems.h"
#include "integrations/InternetDateTime.h"
#include "integrations/ServiceAnswers.h"
#include "platform/oauth2/OAuth2Client.h"

#include <QCoreApplication>
#include <QHash>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <vector>

Q_LOGGING_CATEGORY(lcGithub, "ledgerly.integrations.github")

namespace ledgerly {

using namespace GithubRecords;
using GithubItems::Supplement;

namespace {

constexpr int pageCount = 10;

const QString pullRequestEvent = QStringLiteral("PullRequestEvent");
const QString pullRequestReviewEvent = QStringLiteral("PullRequestReviewEvent");
const QString pushEvent = QStringLiteral("PushEvent");

using EventLabels::capitalized;
using EventLabels::joinedCapitalized;
using EventLabels::labelDay;

bool isLogin(const QString& login)
{
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9._-]+$"));
    return GithubItems::isPathSegment(login) && form.match(login).hasMatch();
}

// How far back GitHub's activity feed goes.
constexpr int feedDays = 90;

} // namespace

ServiceAnswers::RateLimitStyle GithubIntegration::rateLimitStyle()
{
    // The secondary limits come as 403 (or 429) with these words; without either header GitHub asks for a minute.
    return {"X-RateLimit-Remaining", "X-RateLimit-Reset", "secondary rate limit", 60};
}

Integration::Parameters GithubIntegration::parameters()
{
    Parameters p;
    p.name = QStringLiteral("GitHub");
    p.baseURL = QStringLiteral("https://api.github.com");
    p.authorizeURL = QStringLiteral("https://github.com/login/oauth/authorize");
    p.tokenURL = QStringLiteral("https://github.com/login/oauth/access_token");
    p.scopes = {QStringLiteral("user"), QStringLiteral("repo")};
    p.secretInBody = true;
    p.setupSteps = tr("Make an OAuth App at GitHub (Settings, Developer settings, OAuth Apps) whose authorization "
                      "callback URL is ledgerly://oauth2/GitHub, then copy its client ID and a client secret here.");
    p.rateLimits = rateLimitStyle();
    return p;
}

GithubIntegration::GithubIntegration(const ClientConfig& info, const OAuth2Services& services, QObject* parent)
    : Integration(parameters(), info, services, parent)
    , m_openedPR(new EventConfiguration(QStringLiteral("Opened PR"), QStringLiteral("title"),
                                        QStringLiteral("(?<title>.*)"), QStringLiteral("Opened $title"), this))
    , m_closedPR(new EventConfiguration(QStringLiteral("Closed PR"), QStringLiteral("title"),
                                        QStringLiteral("(?<title>.*)"), QStringLiteral("Closed $title"), this))
    , m_approvedPR(new EventConfiguration(QStringLiteral("Approved PR"), QStringLiteral("title"),
                                          QStringLiteral("(?<title>.*)"), QStringLiteral("Approved $title"), this))
    , m_discussedPR(new EventConfiguration(QStringLiteral("Discussed PR"), QStringLiteral("title"),
                                           QStringLiteral("(?<title>.*)"), QStringLiteral("Discussed $title"), this))
    , m_rejectedPR(new EventConfiguration(QStringLiteral("Rejected PR"), QStringLiteral("title"),
                                          QStringLiteral("(?<title>.*)"),
                                          QStringLiteral("Requested changes from $title"), this))
    , m_pushedCommit(new EventConfiguration(QStringLiteral("Pushed Commit"), QStringLiteral("message"),
                                            QStringLiteral("Merge pull request (?<prinfo>.*)"),
                                            QStringLiteral("Merged $prinfo"), this))
{
    setEventConfigurationList({m_openedPR, m_closedPR, m_approvedPR, m_discussedPR, m_rejectedPR, m_pushedCommit});
}

GithubIntegration::~GithubIntegration()
{
    cancelPulls();
}

const EventConfiguration* GithubIntegration::pullRequestRule(const Event& event) const
{
    const std::optional<QString>& action = event.payload.action;
    if (event.type == pullRequestEvent) {
        if (action == QLatin1String("opened"))
            return m_openedPR;
        if (action == QLatin1String("closed"))
            return m_closedPR;
        return nullptr;
    }
    if (event.type == pullRequestReviewEvent && action == QLatin1String("created") && event.payload.review) {
        const QString& state = event.payload.review->state;
        if (state == QLatin1String("approved"))
            return m_approvedPR;
        if (state == QLatin1String("commented"))
            return m_discussedPR;
        if (state == QLatin1String("changes_requested"))
            return m_rejectedPR;
    }
    return nullptr;
}

QNetworkRequest GithubIntegration::makeRequest(const QUrl& url) const
{
    QNetworkRequest request = Integration::makeRequest(url);
    request.setRawHeader("Accept", "application/vnd.github.v3+json");
    return request;
}

Future<QList<EventData>> GithubIntegration::pullEvents(const DayKey& day)
{
    return pullDay(day).map([](PulledDay pulled) { return std::move(pulled.events); });
}

Future<PulledDay> GithubIntegration::pullDay(const DayKey& day)
{
    // Each step that uses the integration runs inside its token, which its destructor cancels and awaits.
    const CancellationToken& token = pullToken();
    const DayKey today = DayKey::today(clock());
    return fetchUser()
        .flatMap(token, [this](User user) { return fetchEvents(user); })
        .map([day, today](Feed feed) {
            DayEvents kept{eventsOfDay(feed.events, day), {}};
            if (const std::optional<QString> notice = horizonNotice(feed.events, feed.isFull, day, today))
                kept.notices << *notice;
            return kept;
        })
        .flatMap(token, [this](DayEvents kept) { return completeEvents(std::move(kept)); })
        .map(token, [this](DayEvents kept) -> Result<PulledDay> {
            Result<QList<EventData>> made = makeEventData(kept.events);
            if (made.isFailure())
                return made.error();
            return PulledDay{std::move(made).value(), std::move(kept.notices)};
        });
}

Future<User> GithubIntegration::fetchUser() const
{
    return fetchServiceBody(QStringLiteral("user")).map([](QByteArray body) -> Result<User> {
        Result<User> user = decodeUser(body);
        if (user.isSuccess() && !isLogin(user.value().login))
            return Error(QStringLiteral("Ledgerly.JSON"), 1,
                         QStringLiteral("GitHub's answer could not be read: user.login is not a GitHub login"));
        return user;
    });
}

Future<GithubIntegration::Feed> GithubIntegration::fetchEvents(const User& user) const
{
    const QString path = QStringLiteral("users/") + user.login + QStringLiteral("/events");
    std::vector<Future<QList<Event>>> pages;
    pages.reserve(pageCount);
    for (int page = 1; page <= pageCount; ++page)
        pages.push_back(fetchPage(path, {{QStringLiteral("page"), QString::number(page)}}).map([](ServicePage answer) {
            return decodeEvents(answer.body);
        }));
    return Future<QList<Event>>::whenAll(std::move(pages)).map([](std::vector<QList<Event>> answers) {
        Feed feed;
        feed.isFull = !answers.back().isEmpty();
        for (QList<Event>& page : answers)
            feed.events.append(std::move(page));
        return feed;
    });
}

std::optional<QString> GithubIntegration::horizonNotice(const QList<Event>& feed, bool feedIsFull, const DayKey& day,
                                                        const DayKey& today)
{
    for (const Event& event : feed) {
        const std::optional<QDateTime> moment = InternetDateTime::parse(event.created_at);
        if (moment && dayStart(*moment) <= day)
            return std::nullopt;
    }
    if (!feedIsFull && day >= today.addDays(-feedDays))
        return std::nullopt;
    return QCoreApplication::translate("GitHub", "GitHub keeps only the last 90 days, and at most 300 events, of "
                                                 "activity: %1 lies beyond them")
        .arg(day.date().toString(Qt::ISODate));
}

Future<GithubIntegration::DayEvents> GithubIntegration::completeEvents(DayEvents day) const
{
    // The extra requests, each once however many events need it, keyed by path.
    QHash<QString, Future<Supplement>> requests;
    std::vector<Future<Supplement>> order;
    const Clock* now = &clock();
    const auto ask = [this, now, &requests, &order](const QString& path, bool isComparison) {
        if (requests.contains(path))
            return;
        // The integration may be gone by the answer: the step keeps only what it reads.
        Future<Supplement> future = fetchAnswer(path).map([path, isComparison, now,
                                                           limits = rateLimits()](OAuth2Response response) {
            return GithubItems::readSupplement(path, isComparison, response,
                                               ServiceAnswers::body(response, limits, now->currentDateTime()), limits);
        });
        requests.insert(path, future);
        order.push_back(future);
    };

    // What each event waits for, by its position.
    QHash<qsizetype, QString> needs;
    for (qsizetype i = 0; i < day.events.size(); ++i) {
        const Event& event = day.events.at(i);
        const Payload& payload = event.payload;
        if (pullRequestRule(event) && payload.pull_request && !payload.pull_request->title) {
            const std::optional<QString> path =
                payload.pull_request->url ? GithubItems::pullRequestPath(*payload.pull_request->url, baseURL())
                                          : std::nullopt;
            if (!path) {
                qCDebug(lcGithub) << "skipping event" << event.id << "- its pull request has no usable address";
                continue;
            }
            needs.insert(i, *path);
            ask(*path, false);
        } else if (event.type == pushEvent && !payload.commits) {
            const std::optional<QString> path =
                event.repo && payload.before && payload.head
                    ? GithubItems::comparePath(event.repo->name, *payload.before, *payload.head)
                    : std::nullopt;
            if (!path) {
                qCDebug(lcGithub) << "skipping push" << event.id << "- a new branch, or no comparison to ask for";
                continue;
            }
            needs.insert(i, *path);
            ask(*path, true);
        }
    }
    if (order.empty())
        return Future<DayEvents>::fromValue(std::move(day));

    return Future<Supplement>::whenAll(std::move(order))
        .map([day = std::move(day), needs = std::move(needs)](std::vector<Supplement> supplements) {
            QHash<QString, const Supplement*> byPath;
            for (const Supplement& supplement : supplements)
                byPath.insert(supplement.path, &supplement);
            DayEvents completed = day;
            // An item that could not be read leaves its events without title or commits: they yield nothing.
            for (auto it = needs.constBegin(); it != needs.constEnd(); ++it) {
                const Supplement* supplement = byPath.value(it.value());
                Payload& payload = completed.events[it.key()].payload;
                if (supplement->title && payload.pull_request)
                    payload.pull_request->title = supplement->title;
                if (supplement->commits)
                    payload.commits = supplement->commits;
            }
            if (const std::optional<QString> notice = GithubItems::unreadableNotice(supplements))
                completed.notices << *notice;
            return completed;
        });
}

QList<Event> GithubIntegration::eventsOfDay(const QList<Event>& events, const DayKey& day)
{
    return DayWindow::recordsOfDay(events, day);
}

Result<QList<std::optional<QString>>> GithubIntegration::eventTexts(const Event& event) const
{
    using Texts = QList<std::optional<QString>>;
    const Payload& payload = event.payload;
    if (event.type == pullRequestEvent || event.type == pullRequestReviewEvent) {
        const EventConfiguration* rule = pullRequestRule(event);
        if (!rule)
            return Texts{std::nullopt};
        if (!payload.pull_request || !payload.pull_request->title)
            return Texts{};
        Result<std::optional<QString>> text = rule->apply(*payload.pull_request->title);
        if (text.isFailure())
            return text.error();
        return Texts{text.value()};
    }
    if (event.type == pushEvent) {
        Texts texts;
        for (const Commit& commit : payload.commits.value_or(QList<Commit>{})) {
            Result<std::optional<QString>> text = m_pushedCommit->apply(commit.message);
            if (text.isFailure())
                return text.error();
            texts.append(text.value());
        }
        return texts;
    }
    return Texts{std::nullopt};
}

QList<QString> GithubIntegration::eventLabels(const Event& event)
{
    const Payload& payload = event.payload;
    const std::optional<QDateTime> moment = InternetDateTime::parse(event.created_at);
    if (event.type == pullRequestEvent || event.type == pullRequestReviewEvent) {
        if (!payload.pull_request || !moment)
            return {};
        QString kind;
        if (event.type == pullRequestEvent) {
            if (!payload.action)
                return {};
            kind = capitalized(*payload.action);
        } else {
            if (!payload.review)
                return {};
            kind = joinedCapitalized(payload.review->state);
        }
        return {QStringLiteral("GitHub(") + kind + event.type + QLatin1Char('#') +
                QString::number(payload.pull_request->id) + QLatin1Char('@') + labelDay(*moment) + QLatin1Char(')')};
    }
    if (event.type == pushEvent) {
        QList<QString> labels;
        // No closing parenthesis: stored entries carry the label in this form.
        for (const Commit& commit : payload.commits.value_or(QList<Commit>{}))
            labels.append(QStringLiteral("GitHub(PushEvent#") + commit.sha);
        return labels;
    }
    return {QStringLiteral("GitHub(") + event.id + QLatin1Char(')')};
}

Result<QList<EventData>> GithubIntegration::makeEventData(const QList<Event>& events) const
{
    QList<EventData> made;
    for (const Event& event : events) {
        const std::optional<QDateTime> moment = InternetDateTime::parse(event.created_at);
        if (!moment)
            continue;
        Result<QList<std::optional<QString>>> texts = eventTexts(event);
        if (texts.isFailure())
            return texts.error();
        const QList<QString> labels = eventLabels(event);
        const qsizetype pairs = std::min(texts.value().size(), labels.size());
        for (qsizetype i = 0; i < pairs; ++i) {
            if (!texts.value().at(i))
                continue;
            EventData data;
            data.label = labels.at(i);
            data.text = *texts.value().at(i);
            data.date = *moment;
            made.append(std::move(data));
        }
    }
    return uniqued(made);
}

} // namespace ledgerly
