#include "integrations/GitlabIntegration.h"

#include "integrations/DayWindow.h"
#include "integrations/EventConfiguration.h"
#include "integrations/EventLabels.h"
#include "integrations/GitlabItems.h"
#include "integrations/InternetDateTime.h"
#include "integrations/RuleDefault.h"
#include "platform/ClientConfig.h"
#include "platform/Settings.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <vector>

Q_LOGGING_CATEGORY(lcGitlab, "ledgerly.integrations.gitlab")

namespace ledgerly {

using namespace GitlabRecords;
using namespace GitlabItems;

namespace {

// A page holds at most 100 events; a day of more than 50 pages (5,000 events) is cut there.
constexpr int perPage = 100;
constexpr int maxPages = 50;

const QString mergeRequestType = QStringLiteral("MergeRequest");
const QString issueType = QStringLiteral("Issue");

bool isPushToBranch(const Event& event)
{
    const std::optional<PushData>& push = event.push_data;
    return push && push->ref_type == QLatin1String("branch") && push->action != QLatin1String("removed") &&
           push->commit_to && push->ref && event.project_id;
}

// The rules' defaults, in the order of Kind from OpenedMergeRequest on, and the label of each kind.
constexpr RuleDefault ruleDefaults[] = {
    {"Opened MR", "title", "(?<title>.*)", "Opened $title", "OpenedMergeRequest"},
    {"Merged MR", "title", "(?<title>.*)", "Merged $title", "MergedMergeRequest"},
    {"Closed MR", "title", "(?<title>.*)", "Closed $title", "ClosedMergeRequest"},
    {"Approved MR", "title", "(?<title>.*)", "Approved $title", "ApprovedMergeRequest"},
    {"Commented MR", "title", "(?<title>.*)", "Discussed $title", "CommentedMergeRequest"},
    {"Opened Issue", "title", "(?<title>.*)", "Opened issue $title", "OpenedIssue"},
    {"Closed Issue", "title", "(?<title>.*)", "Closed issue $title", "ClosedIssue"},
    {"Pushed Branch", "commit title", "(?<title>.*)", "Pushed $title", "Push"},
    // GitLab titles its merge commits "Merge branch 'topic' into 'main'": "Merged 'topic' into 'main'".
    {"Merged Branch", "commit title", "(?:Merge branch )?(?<title>.*)", "Merged $title", "Push"},
};

QString labelKind(GitlabIntegration::Kind kind)
{
    return QString::fromLatin1(
        ruleDefaults[qsizetype(kind) - qsizetype(GitlabIntegration::Kind::OpenedMergeRequest)].labelKind);
}

} // namespace

GitlabIntegration::GitlabIntegration(const ClientConfig& info, const OAuth2Services& services, QObject* parent)
    : Integration(parameters(serverOf(info)), info, services, parent)
    , m_server(serverOf(info))
{
    setEventConfigurationList(makeRules(ruleDefaults, this));
}

const EventConfiguration* GitlabIntegration::rule(Kind kind, bool mergesIntoDefault) const
{
    const qsizetype index = mergesIntoDefault ? qsizetype(std::size(ruleDefaults)) - 1
                                              : qsizetype(kind) - qsizetype(Kind::OpenedMergeRequest);
    return eventConfigurationList().at(index);
}

GitlabIntegration::~GitlabIntegration()
{
    cancelPulls();
}

bool GitlabIntegration::isServerAddress(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userName().isEmpty() || !url.password().isEmpty() ||
        url.hasQuery() || url.hasFragment())
        return false;
    return url.scheme() == QLatin1String("https") ||
           (url.scheme() == QLatin1String("http") && url.host() == QLatin1String("127.0.0.1"));
}

QString GitlabIntegration::serverOf(const ClientConfig& info)
{
    std::optional<QString> configured = Settings::string(serverKey());
    if (!configured || !isServerAddress(*configured))
        configured = info.string(serverKey());
    if (!configured)
        return defaultServer();
    if (!isServerAddress(*configured)) {
        qCWarning(lcGitlab) << "ignoring" << serverKey() << "- it must be an https address (or http on 127.0.0.1)";
        return defaultServer();
    }
    QString server = *configured;
    while (server.endsWith(QLatin1Char('/')))
        server.chop(1);
    return server;
}

ServiceAnswers::RateLimitStyle GitlabIntegration::rateLimitStyle()
{
    return {"RateLimit-Remaining", "RateLimit-Reset", {}, std::nullopt};
}

Integration::Parameters GitlabIntegration::parameters(const QString& server)
{
    Parameters p;
    p.name = QStringLiteral("GitLab");
    p.baseURL = server + QStringLiteral("/api/v4");
    p.authorizeURL = server + QStringLiteral("/oauth/authorize");
    p.tokenURL = server + QStringLiteral("/oauth/token");
    p.scopes = {QStringLiteral("read_api")};
    // A public client: the client ID goes in the token request's body, with the PKCE verifier.
    p.secretInBody = true;
    p.needsClientSecret = false; // a public client: PKCE without a secret
    // GitLab (its OAuth provider follows RFC 8252) takes a loopback redirect on whatever port is free.
    p.redirectURIs = {QStringLiteral("http://127.0.0.1/oauth2/GitLab")};
    p.rateLimits = rateLimitStyle();
    p.setupSteps = tr("Make an application at GitLab (Preferences, Applications) that is not confidential, with the "
                      "redirect URI http://127.0.0.1/oauth2/GitLab and the scope read_api, then copy its application "
                      "ID here.");
    if (server != defaultServer())
        p.tokenName = p.name + QLatin1Char(' ') + server;
    return p;
}

Result<void> GitlabIntegration::chooseServer(const QString& address)
{
    QString chosen = address.trimmed();
    while (chosen.endsWith(QLatin1Char('/')))
        chosen.chop(1);
    if (!isServerAddress(chosen))
        return Error(QCoreApplication::translate("GitLab", "Give the server as an https address, such as "
                                                           "https://gitlab.example.com (http only on 127.0.0.1)."));
    Settings::setString(serverKey(), chosen);
    return {};
}

std::optional<QString> GitlabIntegration::chosenServer() const
{
    const std::optional<QString> chosen = Settings::string(serverKey());
    if (!chosen || *chosen == m_server || !isServerAddress(*chosen))
        return std::nullopt;
    return chosen;
}

QMap<QString, QString> GitlabIntegration::eventsParameters(const DayKey& day, int page)
{
    QMap<QString, QString> parameters = DayWindow::widenedDates(day);
    parameters.insert(QStringLiteral("per_page"), QString::number(perPage));
    parameters.insert(QStringLiteral("page"), QString::number(page));
    return parameters;
}

GitlabIntegration::Kind GitlabIntegration::kindOf(const Event& event)
{
    const QString& action = event.action_name;
    if (event.push_data)
        return isPushToBranch(event) ? Kind::Push : Kind::None;
    if (action == QLatin1String("commented on"))
        return event.note && event.note->noteable_type == QLatin1String("MergeRequest") ? Kind::CommentedMergeRequest
                                                                                        : Kind::None;
    if (event.target_type == mergeRequestType) {
        if (action == QLatin1String("opened"))
            return Kind::OpenedMergeRequest;
        // "accepted" is how the events API names a merge; "merged" is the action's own name.
        if (action == QLatin1String("accepted") || action == QLatin1String("merged"))
            return Kind::MergedMergeRequest;
        if (action == QLatin1String("closed"))
            return Kind::ClosedMergeRequest;
        if (action == QLatin1String("approved"))
            return Kind::ApprovedMergeRequest;
    }
    if (event.target_type == issueType) {
        if (action == QLatin1String("opened"))
            return Kind::OpenedIssue;
        if (action == QLatin1String("closed"))
            return Kind::ClosedIssue;
    }
    return Kind::None;
}

QStringList GitlabIntegration::supplementPaths(const Event& event)
{
    const Kind kind = kindOf(event);
    if (kind == Kind::None || !event.project_id)
        return {};
    if (kind == Kind::Push) {
        if (!isSha(*event.push_data->commit_to))
            return {};
        return {projectPath(*event.project_id), commitPath(*event.project_id, *event.push_data->commit_to)};
    }
    const Target target = targetOf(event);
    if (event.target_title || !target.iid)
        return {};
    return {itemPath(*event.project_id, target)};
}

Future<QList<EventData>> GitlabIntegration::pullEvents(const DayKey& day)
{
    return pullDay(day).map([](PulledDay pulled) { return std::move(pulled.events); });
}

Future<PulledDay> GitlabIntegration::pullDay(const DayKey& day)
{
    // Each step that uses the integration runs inside its token, which its destructor cancels and awaits.
    const CancellationToken& token = pullToken();
    struct Fetched
    {
        QList<Event> events;
        Supplements supplements;
    };
    return fetchEvents(day)
        .flatMap(token,
                 [this](QList<Event> events) {
                     return fetchSupplements(events).map([events](Supplements supplements) {
                         return Fetched{events, std::move(supplements)};
                     });
                 })
        .map(token, [this](Fetched fetched) { return makeEventData(fetched.events, fetched.supplements); });
}

Future<QList<Event>> GitlabIntegration::fetchEvents(const DayKey& day) const
{
    const CancellationToken& token = pullToken();
    return fetchPage(QStringLiteral("events"), eventsParameters(day, 1))
        .flatMap(token, [this, day](ServicePage first) -> Future<QList<Event>> {
            Result<QList<Event>> events = decodeEvents(first.body);
            if (events.isFailure())
                return Future<QList<Event>>::fromError(events.error());
            QList<Event> kept = DayWindow::recordsOfDay(events.value(), day, &InternetDateTime::parseWithFraction);
            if (!first.nextPage)
                return Future<QList<Event>>::fromValue(std::move(kept));
            if (!first.totalPages)
                return fetchPagesFrom(day, *first.nextPage, std::move(kept));
            // The number of pages is known: all the others at once.
            std::vector<Future<QList<Event>>> rest;
            for (int page = 2; page <= std::min(*first.totalPages, maxPages); ++page)
                rest.push_back(fetchPage(QStringLiteral("events"), eventsParameters(day, page))
                                   .map([day](ServicePage answer) -> Result<QList<Event>> {
                                       Result<QList<Event>> decoded = decodeEvents(answer.body);
                                       if (decoded.isFailure())
                                           return decoded.error();
                                       return DayWindow::recordsOfDay(decoded.value(), day,
                                                                      &InternetDateTime::parseWithFraction);
                                   }));
            return Future<QList<Event>>::whenAll(std::move(rest))
                .map([firstPage = std::move(kept)](std::vector<QList<Event>> pages) {
                    QList<Event> all = firstPage;
                    for (QList<Event>& page : pages)
                        all.append(std::move(page));
                    return all;
                });
        });
}

Future<QList<Event>> GitlabIntegration::fetchPagesFrom(const DayKey& day, int page, QList<Event> before) const
{
    const CancellationToken& token = pullToken();
    return fetchPage(QStringLiteral("events"), eventsParameters(day, page))
        .flatMap(token, [this, day, page, before = std::move(before)](ServicePage answer) -> Future<QList<Event>> {
            Result<QList<Event>> events = decodeEvents(answer.body);
            if (events.isFailure())
                return Future<QList<Event>>::fromError(events.error());
            QList<Event> kept = before;
            kept.append(DayWindow::recordsOfDay(events.value(), day, &InternetDateTime::parseWithFraction));
            // A next page that does not lie ahead would go round for ever.
            if (!answer.nextPage || *answer.nextPage <= page || *answer.nextPage > maxPages)
                return Future<QList<Event>>::fromValue(std::move(kept));
            return fetchPagesFrom(day, *answer.nextPage, std::move(kept));
        });
}

Future<GitlabIntegration::Supplements> GitlabIntegration::fetchSupplements(const QList<Event>& events) const
{
    QStringList paths;
    for (const Event& event : events) {
        for (const QString& path : supplementPaths(event)) {
            if (!paths.contains(path))
                paths << path;
        }
    }
    if (paths.isEmpty())
        return Future<Supplements>::fromValue({});
    std::vector<Future<std::pair<QString, Supplement>>> requests;
    const Clock* now = &clock();
    for (const QString& path : paths) {
        // The integration may be gone by the answer: the step keeps only what it reads.
        requests.push_back(fetchAnswer(path).map(
            [path, now, limits = rateLimits()](OAuth2Response response) -> Result<std::pair<QString, Supplement>> {
                if (const std::optional<QString> reason = ServiceAnswers::unreadableReason(response, limits))
                    return std::pair(path, Supplement{std::nullopt, reason});
                Result<QByteArray> body = ServiceAnswers::body(response, limits, now->currentDateTime());
                if (body.isFailure())
                    return body.error();
                return std::pair(path, Supplement{std::move(body).value(), std::nullopt});
            }));
    }
    return Future<std::pair<QString, Supplement>>::whenAll(std::move(requests))
        .map([](std::vector<std::pair<QString, Supplement>> answers) {
            Supplements supplements;
            for (auto& [path, supplement] : answers)
                supplements.insert(path, std::move(supplement));
            return supplements;
        });
}

Result<std::optional<EventData>> GitlabIntegration::eventData(const Event& event, const Supplements& supplements,
                                                              QList<UnreadableItem>& unreadable) const
{
    const Kind kind = kindOf(event);
    const std::optional<QDateTime> moment = InternetDateTime::parseWithFraction(event.created_at);
    if (kind == Kind::None || !moment)
        return std::optional<EventData>();
    // An item GitLab would not show costs its own entry; each is named once.
    const auto read = [&](const QString& path) -> std::optional<QByteArray> {
        const Supplement supplement = supplements.value(path);
        if (supplement.unreadable) {
            const UnreadableItem item{itemName(path), *supplement.unreadable};
            const bool named = std::any_of(unreadable.begin(), unreadable.end(),
                                           [&item](const UnreadableItem& known) { return known.name == item.name; });
            if (!named)
                unreadable.append(item);
        }
        return supplement.body;
    };

    const EventConfiguration* applied = nullptr;
    QString value;
    QString label;
    if (kind == Kind::Push) {
        const PushData& push = *event.push_data;
        const QStringList paths = supplementPaths(event);
        if (paths.isEmpty())
            return std::optional<EventData>();
        const std::optional<QByteArray> projectBody = read(paths.at(0));
        const std::optional<QByteArray> commitBody = read(paths.at(1));
        if (!projectBody || !commitBody)
            return std::optional<EventData>();
        Result<Project> project = decodeProject(*projectBody);
        if (project.isFailure())
            return project.error();
        Result<Commit> commit = decodeCommit(*commitBody);
        if (commit.isFailure())
            return commit.error();
        const bool isMerge = project.value().default_branch == push.ref && commit.value().parent_ids.size() > 1;
        applied = rule(kind, isMerge);
        value = push.commit_title.value_or(commit.value().title);
        label = QStringLiteral("GitLab(Push#%1@").arg(*event.project_id) + *push.commit_to + QLatin1Char(')');
    } else {
        const Target target = targetOf(event);
        std::optional<QString> title = event.target_title;
        if (!title) {
            const QStringList paths = supplementPaths(event);
            if (paths.isEmpty())
                return std::optional<EventData>();
            const std::optional<QByteArray> body = read(paths.first());
            if (!body)
                return std::optional<EventData>();
            Result<Item> item = decodeItem(*body);
            if (item.isFailure())
                return item.error();
            title = item.value().title;
        }
        applied = rule(kind);
        // The item's id across the server, else its project and number: one entry per item, action and day.
        const QString item = target.id ? QString::number(*target.id)
                             : target.iid && event.project_id
                                 ? QStringLiteral("%1!%2").arg(*event.project_id).arg(*target.iid)
                                 : QString();
        if (item.isEmpty())
            return std::optional<EventData>();
        value = *title;
        label = QStringLiteral("GitLab(") + labelKind(kind) + QLatin1Char('#') + item + QLatin1Char('@') +
                EventLabels::labelDay(*moment) + QLatin1Char(')');
    }
    Result<std::optional<QString>> text = applied->apply(value);
    if (text.isFailure())
        return text.error();
    if (!text.value())
        return std::optional<EventData>();
    EventData data;
    data.label = label;
    data.text = *text.value();
    data.date = *moment;
    return std::optional<EventData>(std::move(data));
}

Result<PulledDay> GitlabIntegration::makeEventData(const QList<Event>& events, const Supplements& supplements) const
{
    QList<EventData> made;
    QList<UnreadableItem> unreadable;
    for (const Event& event : events) {
        Result<std::optional<EventData>> data = eventData(event, supplements, unreadable);
        if (data.isFailure())
            return data.error();
        if (data.value())
            made.append(std::move(*data.value()));
    }
    PulledDay pulled{uniqued(made), {}};
    if (const std::optional<QString> notice = UnreadableItems::notice(name(), unreadable))
        pulled.notices << *notice;
    return pulled;
}

} // namespace ledgerly
