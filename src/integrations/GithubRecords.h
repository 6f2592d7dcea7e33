#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace ledgerly {

// GitHub's JSON records as Ledgerly reads them, with their field names as GitHub spells them. Decoding is
// strict (JsonRecordReader): a required key missing, null or of another type fails the whole answer.
//
// Since October 2025 the events API no longer sends a pull request's "title" nor a push's "commits"; both are
// optional here, and the pull asks for them separately ("url" of the pull request; "before" and "head" of the
// push, with the event's "repo"). GitHub Enterprise Server still sends them.
namespace GithubRecords {

struct User
{
    std::optional<QString> name;
    qint64 id = 0;
    QString login;
};

struct PullRequest
{
    qint64 id = 0;
    std::optional<QString> title;
    // The pull request's own API address.
    std::optional<QString> url;
};

struct Review
{
    QString state;
};

struct Commit
{
    QString sha;
    QString message;
};

struct Payload
{
    std::optional<QString> action;
    std::optional<PullRequest> pull_request;
    std::optional<Review> review;
    std::optional<QList<Commit>> commits;
    // A push: the commits before and after it.
    std::optional<QString> before;
    std::optional<QString> head;
};

struct Repo
{
    // "owner/name"
    QString name;
};

struct Event
{
    QString id;
    QString type;
    QString created_at;
    Payload payload;
    std::optional<Repo> repo;
};

// One commit of a comparison: its message sits in the nested "commit".
struct CommitDetail
{
    QString message;
};

struct ComparedCommit
{
    QString sha;
    CommitDetail commit;
};

// The answer of repos/{repo}/compare/{base}...{head}.
struct Comparison
{
    QList<ComparedCommit> commits;
};

// The answer of "user".
Result<User> decodeUser(const QByteArray& body);
// One page of users/{login}/events: a JSON array of events.
Result<QList<Event>> decodeEvents(const QByteArray& body);
// The answer of a pull request's own address; here "title" is required.
Result<PullRequest> decodePullRequest(const QByteArray& body);
Result<Comparison> decodeComparison(const QByteArray& body);

} // namespace GithubRecords

} // namespace ledgerly
