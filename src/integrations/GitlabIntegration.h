#pragma once

#include "integrations/GitlabRecords.h"
#include "integrations/Integration.h"
#include "integrations/UnreadableItems.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <optional>

namespace ledgerly {

class EventConfiguration;

// GitLab, on gitlab.com or a self-managed server: merge requests opened, merged, closed, approved and
// commented, issues opened and closed, and pushes to branches, through the REST API v4.
//
// Signs in with PKCE as a public client (no secret needed) through the loopback redirect, scope read_api. A
// pull asks for the user's events of the local day, widened by a day on each side since GitLab filters by
// calendar date in the server's zone, all pages (at once when the first says how many there are, else one
// after the other by X-Next-Page or Link), keeps those created on the local day, and then, all at once, asks
// for what the events lack: each pushed project's default branch and each pushed commit's parents (a merge
// into the default branch says so), and the title of a merge request or issue an event does not name. An item
// GitLab no longer shows costs only its own entry and a line in the alert. Every step after an answer runs on
// the worker thread that received it.
class GitlabIntegration final : public Integration
{
    Q_OBJECT
public:
    explicit GitlabIntegration(const ClientConfig& info, const OAuth2Services& services, QObject* parent = nullptr);
    ~GitlabIntegration() override;

    // The built-in server and the information dictionary's key for another one.
    static QString defaultServer() { return QStringLiteral("https://gitlab.com"); }
    static QString serverKey() { return QStringLiteral("GitLab Server URL"); }
    // An https address without user, query or fragment, or http on 127.0.0.1 (tests, a tunnel).
    static bool isServerAddress(const QString& text);
    // The server of info: the one chosen in the configuration view (the settings' serverKey), else info's
    // serverKey, where either is a server address; else the default.
    static QString serverOf(const ClientConfig& info);
    // The API, authorisation and token endpoints of the GitLab at server.
    static Parameters parameters(const QString& server = defaultServer());
    // RateLimit-Remaining and RateLimit-Reset, beside Retry-After.
    static ServiceAnswers::RateLimitStyle rateLimitStyle();

    // The server this integration signs in to and pulls from.
    std::optional<QString> server() const override { return m_server; }
    // Kept in the settings for the next start. The tokens are named after their server ("GitLab" for
    // gitlab.com, "GitLab https://gitlab.example.com" for another), so another server asks for its own sign-in.
    Result<void> chooseServer(const QString& address) override;
    std::optional<QString> chosenServer() const override;

    // The rules (eventConfigurationList), in the order of Kind from OpenedMergeRequest on, then the rule of a
    // push that merges into the default branch; children of the integration read from the settings.

    // The records of pullDay, without its notices.
    Future<QList<EventData>> pullEvents(const DayKey& day) override;
    // Nothing is sent before the future is observed. Fails as a whole when a page, a rule or an answer other
    // than one item's fails; its notices name the items that could not be read.
    Future<PulledDay> pullDay(const DayKey& day) override;

    // What an event is to the rules.
    enum class Kind
    {
        None,
        OpenedMergeRequest,
        MergedMergeRequest,
        ClosedMergeRequest,
        ApprovedMergeRequest,
        CommentedMergeRequest,
        OpenedIssue,
        ClosedIssue,
        Push,
    };
    static Kind kindOf(const GitlabRecords::Event& event);
    // The query of page of the events of day.
    static QMap<QString, QString> eventsParameters(const DayKey& day, int page);

    // What the extra requests of a pull brought, by path: the body, or why the item could not be read.
    struct Supplement
    {
        std::optional<QByteArray> body;
        std::optional<QString> unreadable;
    };
    using Supplements = QHash<QString, Supplement>;
    // The extra requests event needs, as paths relative to the API: none for an event that names all it needs.
    static QStringList supplementPaths(const GitlabRecords::Event& event);
    // The entries of the day's events with what the extra requests brought, and the alert's line for the items
    // that could not be read. Fails when a rule does not compile or an extra answer cannot be read.
    Result<PulledDay> makeEventData(const QList<GitlabRecords::Event>& events, const Supplements& supplements) const;

private:
    // The events of every page of day.
    Future<QList<GitlabRecords::Event>> fetchEvents(const DayKey& day) const;
    Future<QList<GitlabRecords::Event>> fetchPagesFrom(const DayKey& day, int page,
                                                       QList<GitlabRecords::Event> before) const;
    Future<Supplements> fetchSupplements(const QList<GitlabRecords::Event>& events) const;
    // The text and label of one event; nothing where its rule does not match or it lacks what it needs.
    Result<std::optional<EventData>> eventData(const GitlabRecords::Event& event, const Supplements& supplements,
                                               QList<UnreadableItem>& unreadable) const;

    QString m_server;
    // The rule of kind (a push: pushed or merged into the default branch).
    const EventConfiguration* rule(Kind kind, bool mergesIntoDefault = false) const;
};

} // namespace ledgerly
