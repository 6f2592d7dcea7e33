#pragma once

#include "integrations/Integration.h"
#include "integrations/JiraRecords.h"
#include "integrations/UnreadableItems.h"

#include <QList>
#include <QStringList>
#include <optional>

namespace ledgerly {

// Jira Cloud: issues the user created, moved to another status, or commented on, through the REST API v3 of
// each site the user granted (api.atlassian.com/ex/jira/{cloud ID}).
//
// Signs in with Atlassian's authorization code flow (audience api.atlassian.com, consent asked each time) as a
// confidential client: the client secret from info.json or the keyring, PKCE beside it, the loopback redirect on
// the one port registered at Atlassian, offline_access for refresh tokens (Atlassian rotates them; each renewal
// keeps the new one). A pull asks for the sites the user granted (accessible-resources), keeps the ones chosen
// in the configuration (all when none were chosen; a chosen site no longer granted is one line of the alert),
// and for each site, at once: the user (their account and Jira's time zone, in which JQL reads its dates), then
// every page of the search for the issues of the day's window in that zone, with their comments and changelog
// (the rest of a long changelog or comment list is asked for by issue), then the rules, filtered by the local
// day. One entry per issue, action and day. An issue that cannot be read costs only itself and a line.
class JiraIntegration final : public Integration
{
    Q_OBJECT
public:
    explicit JiraIntegration(const ClientConfig& info, const OAuth2Services& services, QObject* parent = nullptr);
    ~JiraIntegration() override;

    // The endpoints, scopes and redirect (registered at Atlassian with its port) of Jira Cloud.
    static Parameters parameters();
    // Retry-After, on a 429 or a 503.
    static ServiceAnswers::RateLimitStyle rateLimitStyle();

    // The settings' key of the chosen sites: "<cloud ID> <address>" each.
    static QString sitesKey() { return QStringLiteral("Jira Sites"); }
    // The sites the user chose to count, as "<cloud ID> <address>"; empty: every granted site counts.
    static QStringList chosenSites();
    // Keeps the choice for the next pulls; an empty list counts every site.
    static void chooseSites(const QList<JiraRecords::Site>& sites);

    // The settings' key of the sites the last pull saw granted, as chosenSites() writes them.
    static QString grantedSitesKey() { return QStringLiteral("Jira Granted Sites"); }
    // The sites granted at the last pull, each chosen or not.
    QString choicesCaption() const override { return tr("Sites"); }
    QList<Choice> choices() const override;
    void choose(const QStringList& ids) override;

    // The rules (eventConfigurationList): created, moved and commented, children of the integration.
    enum class Kind
    {
        Created,
        Moved,
        Commented,
    };

    Future<QList<EventData>> pullEvents(const DayKey& day) override;
    // Nothing is sent before the future is observed. Fails as a whole when the sites, a user, a page of a
    // search, a rule or a longer changelog or comment list fails; its notices name what could not be read.
    Future<PulledDay> pullDay(const DayKey& day) override;

    // The JQL of the issues the user created, moved or commented on (comments update their issue) between two
    // moments of Jira's zone for the user, as minutes.
    static QString jql(const QDateTime& start, const QDateTime& end);
    // The API path of path on site.
    static QString sitePath(const QString& cloudId, const QString& path);

    // One site's issues with what the pull knows of the user there.
    struct SiteIssues
    {
        JiraRecords::Site site;
        QString accountId;
        QList<JiraRecords::Issue> issues;
        // The issues that could not be read, for the alert's one line.
        QList<UnreadableItem> unreadable;
        // Lines of their own: a site that could not be read.
        QStringList notices;
    };
    // The entries of one site's issues on day.
    Result<QList<EventData>> makeEventData(const SiteIssues& site, const DayKey& day) const;

private:
    // Keeps the sites the user granted for the configuration's choice (on the GUI thread).
    void rememberGranted(const QList<JiraRecords::Site>& granted);
    Future<SiteIssues> pullSite(const JiraRecords::Site& site, const DayKey& day) const;
    Future<SiteIssues> searchFrom(SiteIssues found, const QString& jqlText, const std::optional<QString>& token,
                                  int page) const;
    // A list of one issue gathered page by page, or why the issue could not be read.
    template <typename T>
    struct Gathered
    {
        QList<T> items;
        std::optional<QString> unreadable;
    };
    struct CompletedIssue
    {
        JiraRecords::Issue issue;
        std::optional<QString> unreadable;
    };
    // The issue with the rest of its changelog and comments, where the search left some out.
    Future<CompletedIssue> completed(const QString& cloudId, JiraRecords::Issue issue) const;
    // One issue's list at path (its changelog or its comments) from startAt on, page by page.
    template <typename Page, typename T>
    Future<Gathered<T>> listFrom(const QString& path, Result<Page> (*decode)(const QByteArray&), QList<T> Page::*items,
                                 qint64 startAt, QList<T> before) const;
    const EventConfiguration* rule(Kind kind) const;
};

} // namespace ledgerly
