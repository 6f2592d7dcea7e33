// Random answers through the strict decoders of GitHub's, GitLab's, Jira's, Slack's, Google's, Zoom's and
// Microsoft Graph's records, and the steps of the pulls that read the decoded records without rules: the day
// filters, the labels, the start of calendar events, the paths of GitHub's and GitLab's extra requests and the
// next pages of Zoom and Graph.
//
// Input: one byte that picks the record (0 GitHub user, 1 GitHub events, 2 GitHub pull request, 3 GitHub
// comparison, 4 Google user, 5 Google events, 6 GitLab events, 7 GitLab project, 8 GitLab commit, 9 GitLab merge
// request or issue, 10 Jira sites, 11 Jira user, 12 Jira search page, 13 Jira comments, 14 Jira changelog,
// 15 Slack's envelope and search page, 16 Slack's people, members and channels, 17 Slack's posted message,
// link and identity, 18 a page of Zoom meetings, 19 a page of Graph's calendar view; taken modulo 20), then the
// answer's body.

#include "integrations/DayWindow.h"
#include "integrations/GithubIntegration.h"
#include "integrations/GithubItems.h"
#include "integrations/GithubRecords.h"
#include "integrations/GitlabIntegration.h"
#include "integrations/GitlabRecords.h"
#include "integrations/GoogleCalendarIntegration.h"
#include "integrations/GoogleCalendarRecords.h"
#include "integrations/InternetDateTime.h"
#include "integrations/JiraIntegration.h"
#include "integrations/JiraRecords.h"
#include "integrations/Microsoft365Integration.h"
#include "integrations/Microsoft365Records.h"
#include "integrations/SlackRecords.h"
#include "integrations/ZoomRecords.h"

#include <QByteArray>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace ledgerly;

namespace {

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_service_records: %s\n", what);
        std::abort();
    }
}

// A failure names its service and says what could not be read.
template <typename T>
void checkFailure(const Result<T>& result, const char* service)
{
    if (result.isFailure())
        check(result.error().message().startsWith(QLatin1String(service) +
                                                  QLatin1String("'s answer could not be read: ")),
              "a decoding failure without its readable message");
}

void github(int kind, const QByteArray& body)
{
    using namespace GithubRecords;
    switch (kind) {
    case 0:
        checkFailure(decodeUser(body), "GitHub");
        break;
    case 1: {
        const Result<QList<Event>> events = decodeEvents(body);
        checkFailure(events, "GitHub");
        if (events.isFailure())
            break;
        for (const Event& event : events.value()) {
            const std::optional<QDateTime> moment = InternetDateTime::parse(event.created_at);
            if (moment) {
                check(moment->isValid(), "an invalid moment read");
                const QList<Event> kept = GithubIntegration::eventsOfDay({event}, dayStart(*moment));
                check(kept.size() == 1, "an event left out of the day of its own moment");
            }
            (void)GithubIntegration::eventLabels(event);
            if (event.repo && event.payload.before && event.payload.head) {
                if (const std::optional<QString> path =
                        GithubItems::comparePath(event.repo->name, *event.payload.before, *event.payload.head))
                    check(!path->contains(QLatin1String("/../")) && !path->contains(QLatin1String("//")),
                          "a comparison path that leaves its folder");
            }
        }
        break;
    }
    case 2:
        checkFailure(decodePullRequest(body), "GitHub");
        break;
    default:
        checkFailure(decodeComparison(body), "GitHub");
        break;
    }
}

void google(int kind, const QByteArray& body)
{
    using namespace GoogleCalendarRecords;
    if (kind == 4) {
        checkFailure(decodeUser(body), "Google Calendar");
        return;
    }
    const Result<Events> events = decodeEvents(body);
    checkFailure(events, "Google Calendar");
    if (events.isFailure())
        return;
    for (const Event& event : events.value().items) {
        if (const std::optional<QDateTime> start = GoogleCalendarIntegration::startDate(event))
            check(start->isValid(), "an invalid start read");
    }
}

void gitlab(int kind, const QByteArray& body)
{
    using namespace GitlabRecords;
    switch (kind) {
    case 6: {
        const Result<QList<Event>> events = decodeEvents(body);
        checkFailure(events, "GitLab");
        if (events.isFailure())
            break;
        for (const Event& event : events.value()) {
            if (const std::optional<QDateTime> moment = InternetDateTime::parseWithFraction(event.created_at)) {
                check(moment->isValid(), "an invalid moment read");
                const QList<Event> kept = DayWindow::recordsOfDay(QList<Event>{event}, dayStart(*moment),
                                                                  &InternetDateTime::parseWithFraction);
                check(kept.size() == 1, "an event left out of the day of its own moment");
            }
            (void)GitlabIntegration::kindOf(event);
            // The extra requests' paths come from the event: they must stay below the API's own folders.
            for (const QString& path : GitlabIntegration::supplementPaths(event))
                check(path.startsWith(QLatin1String("projects/")) && !path.contains(QLatin1String("..")) &&
                          !path.contains(QLatin1String("//")) && !path.contains(QLatin1Char('?')) &&
                          !path.contains(QLatin1Char('#')),
                      "an extra request's path that leaves its folder");
        }
        break;
    }
    case 7:
        checkFailure(decodeProject(body), "GitLab");
        break;
    case 8:
        checkFailure(decodeCommit(body), "GitLab");
        break;
    default:
        checkFailure(decodeItem(body), "GitLab");
        break;
    }
}

void jira(int kind, const QByteArray& body)
{
    using namespace JiraRecords;
    const auto moment = [](const QString& text) {
        if (const std::optional<QDateTime> read = parseMoment(text)) {
            check(read->isValid(), "an invalid moment read");
            check(DayWindow::isOnDay(read, dayStart(*read)), "a moment off the day of its own moment");
        }
    };
    switch (kind) {
    case 10:
        checkFailure(decodeSites(body), "Jira");
        break;
    case 11:
        checkFailure(decodeMyself(body), "Jira");
        break;
    case 12: {
        const Result<SearchPage> page = decodeSearchPage(body);
        checkFailure(page, "Jira");
        if (page.isFailure())
            break;
        for (const Issue& issue : page.value().issues) {
            moment(issue.fields.created);
            // The id goes into the paths of the issue's longer lists: they must stay below the site's API.
            const QString path = JiraIntegration::sitePath(QStringLiteral("site"), QStringLiteral("issue/") + issue.id);
            check(!issue.id.isEmpty() && !path.contains(QLatin1String("..")) && !path.contains(QLatin1Char('?')) &&
                      !path.contains(QLatin1Char('#')) && path.count(QLatin1Char('/')) == 7,
                  "an issue's path that leaves its folder");
            for (const History& history : issue.changelog ? issue.changelog->histories : QList<History>())
                moment(history.created);
        }
        break;
    }
    case 13:
        checkFailure(decodeCommentPage(body), "Jira");
        break;
    default:
        checkFailure(decodeChangelogPage(body), "Jira");
        break;
    }
}

void slack(int kind, const QByteArray& body)
{
    using namespace SlackRecords;
    switch (kind) {
    case 15: {
        const Result<std::optional<QString>> failure = envelopeFailure(body);
        checkFailure(failure, "Slack");
        // An answer that says it failed always says so in words.
        if (failure.isSuccess() && failure.value())
            check(!failure.value()->isEmpty(), "a Slack failure without words");
        const Result<SearchPage> page = decodeSearchPage(body);
        checkFailure(page, "Slack");
        if (page.isSuccess()) {
            for (const Match& match : page.value().messages.matches) {
                if (const std::optional<QDateTime> moment = momentOf(match.ts))
                    check(moment->isValid(), "an invalid moment of a message");
            }
        }
        break;
    }
    case 16: {
        const Result<User> user = decodeUser(body);
        checkFailure(user, "Slack");
        if (user.isSuccess())
            check(!user.value().shownName().isEmpty() || user.value().id.isEmpty(), "a person without a name");
        checkFailure(decodeMembers(body), "Slack");
        checkFailure(decodeConversations(body), "Slack");
        break;
    }
    default:
        checkFailure(decodePosted(body), "Slack");
        checkFailure(decodePermalink(body), "Slack");
        checkFailure(decodeIdentity(body), "Slack");
        break;
    }
}

void zoom(const QByteArray& body)
{
    using namespace ZoomRecords;
    const Result<MeetingPage> page = decodeMeetingPage(body);
    checkFailure(page, "Zoom");
    if (page.isFailure())
        return;
    for (const QJsonValue& value : page.value().meetings) {
        const Result<Meeting> meeting = decodeMeeting(value);
        if (meeting.isSuccess() && meeting.value().start_time) {
            if (const std::optional<QDateTime> start = InternetDateTime::parse(*meeting.value().start_time))
                check(start->isValid(), "an invalid start read");
        }
    }
}

void microsoft365(const QByteArray& body)
{
    using namespace Microsoft365Records;
    const Result<EventPage> page = decodeEventPage(body);
    checkFailure(page, "Microsoft 365");
    // Only the page's own query items go back to Graph, never anything else of the address it names.
    const Result<std::optional<QMap<QString, QString>>> next = Microsoft365Integration::nextPageQuery(body);
    if (next.isSuccess() && next.value()) {
        for (const QString& key : next.value()->keys())
            check(key == QLatin1String("$skip") || key == QLatin1String("$skiptoken"),
                  "a next page asked with more than its page");
    }
    if (page.isFailure())
        return;
    for (const QJsonValue& value : page.value().value) {
        const Result<Event> event = decodeEvent(value);
        if (event.isSuccess()) {
            if (const std::optional<QDateTime> start = Microsoft365Integration::startDate(event.value()))
                check(start->isValid(), "an invalid start read");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int kind = data[0] % 20;
    const QByteArray body(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    if (kind < 4)
        github(kind, body);
    else if (kind < 6)
        google(kind, body);
    else if (kind < 10)
        gitlab(kind, body);
    else if (kind < 15)
        jira(kind, body);
    else if (kind < 18)
        slack(kind, body);
    else if (kind == 18)
        zoom(body);
    else
        microsoft365(body);
    return 0;
}
