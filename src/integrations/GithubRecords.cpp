#include "integrations/GithubRecords.h"

#include "integrations/JsonRecordReader.h"

namespace ledgerly {

using namespace GithubRecords;

namespace {

const QString service = QStringLiteral("GitHub");

} // namespace

// Many GitHub accounts have no display name: "name" is optional, null must not stop their pulls.
LEDGERLY_JSON_OBJECT(User, jsonMember("name", &User::name), jsonMember("id", &User::id),
                     jsonMember("login", &User::login))

LEDGERLY_JSON_OBJECT(PullRequest, jsonMember("id", &PullRequest::id), jsonMember("title", &PullRequest::title),
                     jsonMember("url", &PullRequest::url))

LEDGERLY_JSON_OBJECT(Review, jsonMember("state", &Review::state))

LEDGERLY_JSON_OBJECT(Commit, jsonMember("sha", &Commit::sha), jsonMember("message", &Commit::message))

LEDGERLY_JSON_OBJECT(Payload, jsonMember("action", &Payload::action),
                     jsonMember("pull_request", &Payload::pull_request), jsonMember("review", &Payload::review),
                     jsonMember("commits", &Payload::commits), jsonMember("before", &Payload::before),
                     jsonMember("head", &Payload::head))

LEDGERLY_JSON_OBJECT(Repo, jsonMember("name", &Repo::name))

LEDGERLY_JSON_OBJECT(Event, jsonMember("id", &Event::id), jsonMember("type", &Event::type),
                     jsonMember("created_at", &Event::created_at), jsonMember("payload", &Event::payload),
                     jsonMember("repo", &Event::repo))

LEDGERLY_JSON_OBJECT(CommitDetail, jsonMember("message", &CommitDetail::message))

LEDGERLY_JSON_OBJECT(ComparedCommit, jsonMember("sha", &ComparedCommit::sha),
                     jsonMember("commit", &ComparedCommit::commit))

LEDGERLY_JSON_OBJECT(Comparison, jsonMember("commits", &Comparison::commits))

namespace GithubRecords {

Result<User> decodeUser(const QByteArray& body)
{
    return JsonRecordReader::decode<User>(service, body, QStringLiteral("user"));
}

Result<QList<Event>> decodeEvents(const QByteArray& body)
{
    return JsonRecordReader::decode<QList<Event>>(service, body, QStringLiteral("events"));
}

Result<PullRequest> decodePullRequest(const QByteArray& body)
{
    Result<PullRequest> pullRequest =
        JsonRecordReader::decode<PullRequest>(service, body, QStringLiteral("pull_request"));
    if (pullRequest.isSuccess() && !pullRequest.value().title)
        return Error(QStringLiteral("Ledgerly.JSON"), 1,
                     QStringLiteral("GitHub's answer could not be read: pull_request.title is missing"));
    return pullRequest;
}

Result<Comparison> decodeComparison(const QByteArray& body)
{
    return JsonRecordReader::decode<Comparison>(service, body, QStringLiteral("comparison"));
}

} // namespace GithubRecords

} // namespace ledgerly
