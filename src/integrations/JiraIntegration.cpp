#include "integrations/JiraIntegration.h"

#include "core/GuiThread.h"
#include "integrations/DayWindow.h"
#include "integrations/EventConfiguration.h"
#include "integrations/EventLabels.h"
#include "integrations/RuleDefault.h"
#include "integrations/UnreadableItems.h"
#include "platform/Settings.h"

#include <QCoreApplication>
#include <vector>

namespace ledgerly {

using namespace JiraRecords;

namespace {

// A page holds at most 100 issues with their fields; a day of more than 50 pages (5,000 issues) is cut there.
constexpr int perPage = 100;
constexpr int maxPages = 50;
// Pages of a longer changelog or comment list, each as large as Jira hands out.
constexpr int perItemPage = 100;

// The rules' defaults, in the order of Kind, and the label of each kind. A move's value is the issue, an arrow
// and the status it moved to.
constexpr RuleDefault ruleDefaults[] = {
    {"Created Issue", "issue", "(?<issue>.*)", "Created $issue", "Created"},
    {"Moved Issue", "issue \u2192 status", "(?<issue>.*) \u2192 (?<status>.*)", "Moved $issue to $status", "Moved"},
    {"Commented Issue", "issue", "(?<issue>.*)", "Commented on $issue", "Commented"},
};

const QString arrow = QStringLiteral(" \u2192 ");

bool isMine(const std::optional<User>& user, const QString& accountId)
{
    return user && user->accountId == accountId;
}

bool isStatus(const ChangeItem& item)
{
    return (item.fieldId ? *item.fieldId == QLatin1String("status") : item.field == QLatin1String("status")) &&
           item.toString;
}

QString jqlMinute(const QDateTime& moment)
{
    return QLatin1Char('"') + moment.toString(QStringLiteral("yyyy/MM/dd HH:mm")) + QLatin1Char('"');
}

// A site as the settings keep it: "<cloud ID> <address>".
QString siteText(const Site& site)
{
    return site.id + QLatin1Char(' ') + site.url;
}

// What a page of a longer list brings: its body, or why its issue could not be read.
struct ItemPage
{
    std::optional<QByteArray> body;
    std::optional<QString> unreadable;
};

} // namespace

JiraIntegration::JiraIntegration(const ClientConfig& info, const OAuth2Services& services, QObject* parent)
    : Integration(parameters(), info, services, parent)
{
    setEventConfigurationList(makeRules(ruleDefaults, this));
}

JiraIntegration::~JiraIntegration()
{
    cancelPulls();
}

ServiceAnswers::RateLimitStyle JiraIntegration::rateLimitStyle()
{
    // Jira's X-RateLimit-Reset is a date, not epoch seconds: Retry-After alone says when.
    return {{}, {}, {}, std::nullopt};
}

Integration::Parameters JiraIntegration::parameters()
{
    Parameters p;
    p.name = QStringLiteral("Jira");
    p.baseURL = QStringLiteral("https://api.atlassian.com");
    p.authorizeURL = QStringLiteral("https://auth.atlassian.com/authorize?audience=api.atlassian.com&prompt=consent");
    p.tokenURL = QStringLiteral("https://auth.atlassian.com/oauth/token");
    p.scopes = {QStringLiteral("read:jira-work"), QStringLiteral("read:jira-user"), QStringLiteral("offline_access")};
    p.secretInBody = true;
    // Atlassian matches the whole callback address, port included: the listener takes this one.
    p.redirectURIs = {QStringLiteral("http://127.0.0.1:47613/oauth2/Jira")};
    p.rateLimits = rateLimitStyle();
    p.setupSteps = tr("Make an OAuth 2.0 integration in Atlassian's developer console (developer.atlassian.com, "
                      "Developer console, Create): under Permissions add the Jira API with the scopes read:jira-work "
                      "and read:jira-user; under Authorization set the callback URL "
                      "http://127.0.0.1:47613/oauth2/Jira; then copy its client ID and secret from Settings here.");
    return p;
}

QStringList JiraIntegration::chosenSites()
{
    return Settings::stringList(sitesKey()).value_or(QStringList());
}

void JiraIntegration::chooseSites(const QList<Site>& sites)
{
    QStringList chosen;
    for (const Site& site : sites)
        chosen << siteText(site);
    Settings::setStringList(sitesKey(), chosen);
}

QList<Integration::Choice> JiraIntegration::choices() const
{
    const QStringList chosen = chosenSites();
    QList<Choice> list;
    for (const QString& site : Settings::stringList(grantedSitesKey()).value_or(QStringList()))
        list.append({site.section(QLatin1Char(' '), 0, 0), site.section(QLatin1Char(' '), 1),
                     chosen.isEmpty() || chosen.contains(site)});
    return list;
}

void JiraIntegration::choose(const QStringList& ids)
{
    QList<Site> sites;
    const QList<Choice> all = choices();
    for (const Choice& choice : all) {
        if (ids.contains(choice.id))
            sites.append({choice.id, choice.name, {}, {}});
    }
    // Every site ticked: new sites count too.
    chooseSites(sites.size() == all.size() ? QList<Site>() : sites);
}

void JiraIntegration::rememberGranted(const QList<Site>& granted)
{
    QStringList texts;
    for (const Site& site : granted)
        texts << siteText(site);
    GuiThread::async(this, [this, texts] {
        if (Settings::stringList(grantedSitesKey()).value_or(QStringList()) == texts)
            return;
        Settings::setStringList(grantedSitesKey(), texts);
        Q_EMIT choicesChanged();
    });
}

QString JiraIntegration::sitePath(const QString& cloudId, const QString& path)
{
    return QStringLiteral("ex/jira/") + QString::fromLatin1(QUrl::toPercentEncoding(cloudId)) +
           QStringLiteral("/rest/api/3/") + path;
}

QString JiraIntegration::jql(const QDateTime& start, const QDateTime& end)
{
    const QString from = jqlMinute(start);
    const QString to = jqlMinute(end);
    return QStringLiteral("(creator = currentUser() AND created >= %1 AND created <= %2) OR (status CHANGED BY "
                          "currentUser() DURING (%1, %2)) OR (updated >= %1 AND updated <= %2) ORDER BY updated DESC")
        .arg(from, to);
}

const EventConfiguration* JiraIntegration::rule(Kind kind) const
{
    return eventConfigurationList().at(qsizetype(kind));
}

Future<QList<EventData>> JiraIntegration::pullEvents(const DayKey& day)
{
    return pullDay(day).map([](PulledDay pulled) { return std::move(pulled.events); });
}

Future<PulledDay> JiraIntegration::pullDay(const DayKey& day)
{
    const CancellationToken& token = pullToken();
    // Read here, on the GUI thread, where the configuration writes them.
    const QStringList chosen = chosenSites();
    const QStringList known = Settings::stringList(grantedSitesKey()).value_or(QStringList());
    return fetchServiceBody(QStringLiteral("oauth/token/accessible-resources"))
        .flatMap(token, [this, day, chosen, known](QByteArray body) -> Future<PulledDay> {
            Result<QList<Site>> granted = decodeSites(body);
            if (granted.isFailure())
                return Future<PulledDay>::fromError(granted.error());
            const auto idOf = [](const QString& text) { return text.section(QLatin1Char(' '), 0, 0); };
            const auto isGranted = [&granted](const QString& id) {
                return std::any_of(granted.value().begin(), granted.value().end(),
                                   [&id](const Site& site) { return site.id == id; });
            };
            QList<Site> counted;
            for (const Site& site : granted.value()) {
                if (chosen.isEmpty() || std::any_of(chosen.begin(), chosen.end(),
                                                    [&](const QString& choice) { return idOf(choice) == site.id; }))
                    counted << site;
            }
            rememberGranted(granted.value());
            // A chosen site, or one the last pull read, that the user no longer grants: a line each.
            QStringList gone;
            QStringList goneIds;
            for (const QString& site : chosen + known) {
                if (!isGranted(idOf(site)) && !goneIds.contains(idOf(site))) {
                    goneIds << idOf(site);
                    gone << site.section(QLatin1Char(' '), 1);
                }
            }
            if (granted.value().isEmpty())
                return Future<PulledDay>::fromValue(
                    {{},
                     {tr("Jira: Ledgerly may read no Jira site of yours: remove Jira under Integrations and "
                         "connect it again to grant one.")}});
            std::vector<Future<SiteIssues>> sites;
            for (const Site& site : counted)
                sites.push_back(pullSite(site, day));
            return Future<SiteIssues>::whenAll(std::move(sites))
                .map(pullToken(), [this, day, gone](std::vector<SiteIssues> found) -> Result<PulledDay> {
                    PulledDay pulled;
                    QList<UnreadableItem> unreadable;
                    for (const QString& site : gone)
                        pulled.notices << tr("Jira: the site %1 is no longer among those you let Ledgerly "
                                             "read: sign in to Jira again to grant it, or choose your "
                                             "sites again under its rules.")
                                              .arg(site);
                    for (const SiteIssues& site : found) {
                        Result<QList<EventData>> made = makeEventData(site, day);
                        if (made.isFailure())
                            return made.error();
                        pulled.events.append(made.value());
                        pulled.notices.append(site.notices);
                        unreadable.append(site.unreadable);
                    }
                    if (const std::optional<QString> notice = UnreadableItems::notice(name(), unreadable))
                        pulled.notices << *notice;
                    pulled.events = uniqued(pulled.events);
                    return pulled;
                });
        });
}

Future<JiraIntegration::SiteIssues> JiraIntegration::pullSite(const Site& site, const DayKey& day) const
{
    const CancellationToken& token = pullToken();
    return fetchAnswer(sitePath(site.id, QStringLiteral("myself")))
        .flatMap(token, [this, site, day](OAuth2Response response) -> Future<SiteIssues> {
            SiteIssues found{site, {}, {}, {}, {}};
            // A site taken away since its listing, or one whose Jira is gone: a line, and the other sites.
            if (const std::optional<QString> reason = ServiceAnswers::unreadableReason(response, rateLimits())) {
                found.notices << tr("Jira: the site %1 could not be read: %2").arg(site.url, *reason);
                return Future<SiteIssues>::fromValue(std::move(found));
            }
            Result<QByteArray> body = serviceBody(response);
            if (body.isFailure())
                return Future<SiteIssues>::fromError(body.error());
            Result<Myself> myself = decodeMyself(body.value());
            if (myself.isFailure())
                return Future<SiteIssues>::fromError(myself.error());
            found.accountId = myself.value().accountId;
            // No zone (or an empty one, which Qt would read as the machine's) is a zone not known.
            const std::optional<QString>& named = myself.value().timeZone;
            const QTimeZone zone = named && !named->isEmpty() ? QTimeZone(named->toUtf8()) : QTimeZone();
            const auto [start, end] = DayWindow::inZone(day, zone);
            return searchFrom(std::move(found), jql(start, end), std::nullopt, 1);
        });
}

Future<JiraIntegration::SiteIssues> JiraIntegration::searchFrom(SiteIssues found, const QString& jqlText,
                                                                const std::optional<QString>& token, int page) const
{
    QMap<QString, QString> parameters{{QStringLiteral("jql"), jqlText},
                                      {QStringLiteral("maxResults"), QString::number(perPage)},
                                      {QStringLiteral("fields"), QStringLiteral("summary,created,creator,comment")},
                                      {QStringLiteral("expand"), QStringLiteral("changelog")}};
    if (token)
        parameters.insert(QStringLiteral("nextPageToken"), *token);
    const QString cloudId = found.site.id;
    return fetchServiceBody(sitePath(cloudId, QStringLiteral("search/jql")), parameters)
        .flatMap(
            pullToken(),
            [this, found = std::move(found), jqlText, token, page, cloudId](QByteArray body) -> Future<SiteIssues> {
                Result<SearchPage> decoded = decodeSearchPage(body);
                if (decoded.isFailure())
                    return Future<SiteIssues>::fromError(decoded.error());
                const SearchPage& read = decoded.value();
                SiteIssues next = found;
                for (const QString& key : read.unreadable)
                    next.unreadable.append({key, tr("Jira sent it in a form Ledgerly does not know")});
                std::vector<Future<CompletedIssue>> issues;
                for (const Issue& issue : read.issues)
                    issues.push_back(completed(cloudId, issue));
                // A token that does not move on would go round for ever.
                const bool more = !read.isLast && read.nextPageToken && read.nextPageToken != token && page < maxPages;
                const std::optional<QString> nextToken = read.nextPageToken;
                return Future<CompletedIssue>::whenAll(std::move(issues))
                    .flatMap(pullToken(),
                             [this, next, more, jqlText, nextToken, page](std::vector<CompletedIssue> done) {
                                 SiteIssues grown = next;
                                 for (CompletedIssue& issue : done) {
                                     if (issue.unreadable)
                                         grown.unreadable.append({issue.issue.key, *issue.unreadable});
                                     else
                                         grown.issues.append(std::move(issue.issue));
                                 }
                                 if (!more)
                                     return Future<SiteIssues>::fromValue(std::move(grown));
                                 return searchFrom(std::move(grown), jqlText, nextToken, page + 1);
                             });
            });
}

Future<JiraIntegration::CompletedIssue> JiraIntegration::completed(const QString& cloudId, Issue issue) const
{
    const auto lacks = [](const auto& list, const auto& items) {
        return list && list->startAt + (list.value().*items).size() < list->total;
    };
    const bool moreHistories = lacks(issue.changelog, &Changelog::histories);
    const bool moreComments = lacks(issue.fields.comment, &CommentPage::comments);
    if (!moreHistories && !moreComments)
        return Future<CompletedIssue>::fromValue({std::move(issue), std::nullopt});
    const Future<Gathered<History>> histories =
        moreHistories ? listFrom(sitePath(cloudId, QStringLiteral("issue/%1/changelog").arg(issue.id)),
                                 &decodeChangelogPage, &ChangelogPage::values, 0, QList<History>())
                      : Future<Gathered<History>>::fromValue(
                            {issue.changelog ? issue.changelog->histories : QList<History>(), std::nullopt});
    return histories.flatMap(pullToken(), [this, cloudId, issue, moreComments](Gathered<History> gathered) {
        CompletedIssue whole{issue, gathered.unreadable};
        if (whole.issue.changelog)
            whole.issue.changelog->histories = std::move(gathered.items);
        if (!moreComments || whole.unreadable)
            return Future<CompletedIssue>::fromValue(std::move(whole));
        return listFrom(sitePath(cloudId, QStringLiteral("issue/%1/comment").arg(issue.id)), &decodeCommentPage,
                        &CommentPage::comments, 0, QList<Comment>())
            .map([whole](Gathered<Comment> comments) {
                CompletedIssue withComments = whole;
                withComments.issue.fields.comment->comments = std::move(comments.items);
                withComments.unreadable = comments.unreadable;
                return withComments;
            });
    });
}

namespace {

// The body of a page of one issue's list; an issue Jira no longer shows gives its reason instead.
Result<ItemPage> itemPage(const OAuth2Response& response, const ServiceAnswers::RateLimitStyle& limits,
                          const QDateTime& now)
{
    if (const std::optional<QString> reason = ServiceAnswers::unreadableReason(response, limits))
        return ItemPage{std::nullopt, reason};
    Result<QByteArray> body = ServiceAnswers::body(response, limits, now);
    if (body.isFailure())
        return body.error();
    return ItemPage{std::move(body).value(), std::nullopt};
}

// A list of one issue with the page read: the items so far, where the next page starts, and whether it ends.
template <typename Page, typename T>
std::pair<QList<T>, std::optional<qint64>> grownBy(QList<T> before, const Page& page, QList<T> Page::*items,
                                                   qint64 startAt)
{
    const QList<T>& read = page.*items;
    before.append(read);
    const qint64 next = page.startAt + read.size();
    // A page that does not move on ends the list, however many Jira said there were.
    if (read.isEmpty() || next >= page.total || next <= startAt)
        return {std::move(before), std::nullopt};
    return {std::move(before), next};
}

} // namespace

template <typename Page, typename T>
Future<JiraIntegration::Gathered<T>>
JiraIntegration::listFrom(const QString& path, Result<Page> (*decode)(const QByteArray&), QList<T> Page::*items,
                          qint64 startAt, QList<T> before) const
{
    const QMap<QString, QString> parameters{{QStringLiteral("startAt"), QString::number(startAt)},
                                            {QStringLiteral("maxResults"), QString::number(perItemPage)}};
    const Clock* now = &clock();
    return fetchAnswer(path, parameters)
        .map([now, limits = rateLimits()](OAuth2Response response) {
            return itemPage(response, limits, now->currentDateTime());
        })
        .flatMap(pullToken(), [this, path, decode, items, startAt, before](ItemPage page) -> Future<Gathered<T>> {
            if (!page.body)
                return Future<Gathered<T>>::fromValue({before, page.unreadable});
            Result<Page> read = decode(*page.body);
            if (read.isFailure())
                return Future<Gathered<T>>::fromError(read.error());
            auto [all, next] = grownBy(before, read.value(), items, startAt);
            if (!next)
                return Future<Gathered<T>>::fromValue({std::move(all), std::nullopt});
            return listFrom(path, decode, items, *next, std::move(all));
        });
}

Result<QList<EventData>> JiraIntegration::makeEventData(const SiteIssues& site, const DayKey& day) const
{
    QList<EventData> made;
    for (const Issue& issue : site.issues) {
        const QString named = issue.key + QLatin1Char(' ') + issue.fields.summary;
        const auto add = [&](Kind kind, const QDateTime& moment, const QString& value) -> Result<void> {
            Result<std::optional<QString>> text = rule(kind)->apply(value);
            if (text.isFailure())
                return text.error();
            if (!text.value())
                return {};
            EventData data;
            data.text = *text.value();
            data.date = moment;
            data.label = QStringLiteral("Jira(%1#%2/%3@%4)")
                             .arg(QString::fromLatin1(ruleDefaults[qsizetype(kind)].labelKind), site.site.id, issue.id,
                                  EventLabels::labelDay(moment));
            made.append(std::move(data));
            return {};
        };

        const std::optional<QDateTime> created = parseMoment(issue.fields.created);
        if (isMine(issue.fields.creator, site.accountId) && DayWindow::isOnDay(created, day)) {
            if (Result<void> added = add(Kind::Created, *created, named); added.isFailure())
                return added.error();
        }

        // The day's last move by the user says where the issue stands.
        std::optional<std::pair<QDateTime, QString>> moved;
        for (const History& history : issue.changelog ? issue.changelog->histories : QList<History>()) {
            const std::optional<QDateTime> moment = parseMoment(history.created);
            if (!isMine(history.author, site.accountId) || !DayWindow::isOnDay(moment, day))
                continue;
            for (const ChangeItem& item : history.items) {
                if (isStatus(item) && (!moved || *moment >= moved->first))
                    moved = std::pair(*moment, *item.toString);
            }
        }
        if (moved) {
            if (Result<void> added = add(Kind::Moved, moved->first, named + arrow + moved->second); added.isFailure())
                return added.error();
        }

        // The day's first comment by the user stands for them all.
        std::optional<QDateTime> commented;
        for (const Comment& comment : issue.fields.comment ? issue.fields.comment->comments : QList<Comment>()) {
            const std::optional<QDateTime> moment = parseMoment(comment.created);
            if (isMine(comment.author, site.accountId) && DayWindow::isOnDay(moment, day) &&
                (!commented || *moment < *commented))
                commented = moment;
        }
        if (commented) {
            if (Result<void> added = add(Kind::Commented, *commented, named); added.isFailure())
                return added.error();
        }
    }
    return made;
}

} // namespace ledgerly
