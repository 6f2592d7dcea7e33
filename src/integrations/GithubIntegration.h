#pragma once

#include "integrations/GithubRecords.h"
#include "integrations/Integration.h"

#include <QList>
#include <QStringList>
#include <memory>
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
//
// A pull request or comparison that GitHub will not show (deleted, out of reach, a force-pushed "before")
// yields no entry and a line in the alert; so does a day beyond what GitHub's activity feed keeps. The pages
// of events are kept for the run with their ETag, and asked again with If-None-Match.
class GithubIntegration final : public Integration
{
    Q_OBJECT
public:
    explicit GithubIntegration(const ClientConfig& info, const OAuth2Services& services, QObject* parent = nullptr);

    static Parameters parameters();
    // X-RateLimit-Remaining and X-RateLimit-Reset for the primary limit; a secondary limit says so in words.
    static ServiceAnswers::RateLimitStyle rateLimitStyle();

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

    // The records of pullDay, without its notices.
    Future<QList<EventData>> pullEvents(const DayKey& day) override;
    // Nothing is sent before the future is observed; every observation runs the whole pull again. Fails as a
    // whole, with no partial result, when a request (other than for one item), an answer or a rule fails. Its
    // notices name the items that could not be read, and a day beyond the activity feed's reach.
    Future<PulledDay> pullDay(const DayKey& day) override;

    // The steps of a pull after the answers, pure functions of their arguments and the rules (any thread).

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
    // The line for the alert when day lies beyond the activity feed, which keeps the last 90 days and at most
    // 300 events: no event of the feed is as old as day, and the feed is full (its last page has events) or
    // day is more than 90 days before today. Nothing when the feed reaches back to day.
    static std::optional<QString> horizonNotice(const QList<GithubRecords::Event>& feed, bool feedIsFull,
                                                const DayKey& day, const DayKey& today);

private:
    // The events of all pages, in order, and whether the last page held any (the feed may go on beyond it).
    struct Feed
    {
        QList<GithubRecords::Event> events;
        bool isFull = false;
    };
    // The events of the pulled day and the lines for the alert so far.
    struct DayEvents
    {
        QList<GithubRecords::Event> events;
        QStringList notices;
    };

    Future<GithubRecords::User> fetchUser() const;
    Future<Feed> fetchEvents(const GithubRecords::User& user) const;
    // Fills in the titles and commits that the events of the day lack, with all requests at once. An item that
    // cannot be read leaves its events incomplete (no entry) and is named in a notice.
    Future<DayEvents> completeEvents(DayEvents day) const;

    // The rule of a pull-request or review event's row, or none when the event falls through to the last row.
    const EventConfiguration* pullRequestRule(const GithubRecords::Event& event) const;

    EventConfiguration* m_openedPR;
    EventConfiguration* m_closedPR;
    EventConfiguration* m_approvedPR;
    EventConfiguration* m_discussedPR;
    EventConfiguration* m_rejectedPR;
    EventConfiguration* m_pushedCommit;
};

} // namespace ledgerly
