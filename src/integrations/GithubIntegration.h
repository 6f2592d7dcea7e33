#pragma once

#include "integrations/GithubRecords.h"
#include "integrations/Integration.h"

#include <QList>
#include <optional>

namespace ledgerly {

class EventConfiguration;

// GitHub: pull requests opened, closed and reviewed, and merge commits pushed, through GitHub's REST API.
//
// A pull asks for the signed-in user, then for ten pages of the user's events at once, keeps the events of the
// pulled day and turns them into entries with the six rules. Events in the shape GitHub sends since October
// 2025 lack the pull request's title and the push's commits; those of the pulled day get them with one more
// round of requests, all at once: each pull request's own address once per pull, and the comparison of each
// push's "before" and "head". Every step after an answer runs on the worker thread that received it.
class GithubIntegration final : public Integration
{
    Q_OBJECT
public:
    explicit GithubIntegration(const ClientConfig& info, QObject* parent = nullptr);

    static Parameters parameters();

    ~GithubIntegration() override;

    // The six rules, children of the integration read from the settings at creation. The editor changes them
    // in place, so a pull applies an edit from its next step on.
    EventConfiguration& openedPR() const { return *m_openedPR; }
    EventConfiguration& closedPR() const { return *m_closedPR; }
    EventConfiguration& approvedPR() const { return *m_approvedPR; }
    EventConfiguration& discussedPR() const { return *m_discussedPR; }
    EventConfiguration& rejectedPR() const { return *m_rejectedPR; }
    EventConfiguration& pushedCommit() const { return *m_pushedCommit; }

    // Asks for GitHub's version-3 JSON on every request.
    QNetworkRequest makeRequest(const QUrl& url) const override;

    // Nothing is sent before the future is observed; every observation runs the whole pull again. Fails as a
    // whole, with no partial result, when any request, answer or rule fails.
    Future<QList<EventData>> pullEvents(const DayKey& day) override;

    // The steps of a pull after the answers, functions of their arguments and the rules (any thread).

    // The events created on day (local calendar date), in order; a "created_at" that is not an internet
    // date-time leaves its event out.
    static QList<GithubRecords::Event> eventsOfDay(const QList<GithubRecords::Event>& events, const DayKey& day);
    // The entry texts of an event, each absent where the rule does not match; empty for an event that lacks
    // what its row reads. Fails when a rule's pattern does not compile.
    Result<QList<std::optional<QString>>> eventTexts(const GithubRecords::Event& event) const;
    // The labels that go with eventTexts, position by position.
    static QList<QString> eventLabels(const GithubRecords::Event& event);
    // One EventData per present text, dated at the event's moment, without repeated labels.
    Result<QList<EventData>> makeEventData(const QList<GithubRecords::Event>& events) const;

    // The path, relative to the API base, of a pull request's own address; nothing when the address does not
    // lie under the API base (it comes from the service's data and must not send the token elsewhere).
    std::optional<QString> pullRequestPath(const QString& url) const;
    // "repos/{repo}/compare/{before}...{head}"; nothing for a new branch (before all zeros) or for a repository
    // name or commit that is not written as GitHub writes them.
    static std::optional<QString> comparePath(const QString& repo, const QString& before, const QString& head);

private:
    // The rule of a pull-request or review event's row, or none when the event falls through to the last row.
    const EventConfiguration* pullRequestRule(const GithubRecords::Event& event) const;
    Future<GithubRecords::User> fetchUser() const;
    Future<QList<GithubRecords::Event>> fetchEvents(const GithubRecords::User& user) const;
    // Fills in the titles and commits that the events of the day lack, with all requests at once.
    Future<QList<GithubRecords::Event>> completeEvents(QList<GithubRecords::Event> events) const;

    EventConfiguration* m_openedPR;
    EventConfiguration* m_closedPR;
    EventConfiguration* m_approvedPR;
    EventConfiguration* m_discussedPR;
    EventConfiguration* m_rejectedPR;
    EventConfiguration* m_pushedCommit;
};

} // namespace ledgerly
