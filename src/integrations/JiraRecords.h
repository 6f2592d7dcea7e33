#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace ledgerly {

// Jira Cloud's JSON records (REST API v3 and the sign-in's accessible-resources call) as Ledgerly reads them,
// with their field names as Atlassian spells them. Decoding is strict (JsonRecordReader); what Jira leaves out
// for some issues (an author of a deleted account, a status without its name) is optional.
namespace JiraRecords {

// One element of the answer to oauth/token/accessible-resources: a site the user granted Ledgerly.
struct Site
{
    QString id; // the cloud ID, which the API's addresses name
    QString url;
    QString name;
    QList<QString> scopes;
};

// The answer to rest/api/3/myself.
struct Myself
{
    QString accountId;
    // An IANA zone ("Australia/Sydney"), in which JQL reads its dates; absent when the profile hides it.
    std::optional<QString> timeZone;
};

// An author or creator: absent or without an account for an anonymous or deleted one.
struct User
{
    std::optional<QString> accountId;
};

// One field a change set changed.
struct ChangeItem
{
    QString field;
    std::optional<QString> fieldId;
    std::optional<QString> toString; // the new value's name: the status moved to
};

// One change set of an issue's changelog.
struct History
{
    QString id;
    std::optional<User> author;
    QString created;
    QList<ChangeItem> items;
};

// One comment of an issue (its body is not read).
struct Comment
{
    QString id;
    std::optional<User> author;
    QString created;
};

// The comments that come with an issue of a search, and a page of rest/api/3/issue/{id}/comment.
struct CommentPage
{
    qint64 startAt = 0;
    qint64 total = 0;
    QList<Comment> comments;
};

// The changelog that comes with an issue of a search (expand=changelog).
struct Changelog
{
    qint64 startAt = 0;
    qint64 total = 0;
    QList<History> histories;
};

// A page of rest/api/3/issue/{id}/changelog.
struct ChangelogPage
{
    qint64 startAt = 0;
    qint64 total = 0;
    QList<History> values;
};

struct IssueFields
{
    QString summary;
    QString created;
    std::optional<User> creator;
    std::optional<CommentPage> comment;
};

// One issue of a search, with the fields and the changelog Ledgerly asks for.
struct Issue
{
    QString id;
    QString key;
    IssueFields fields;
    std::optional<Changelog> changelog;
};

// A page of rest/api/3/search/jql: the issues that could be read (with an id of digits), the names of those
// that could not (each costs only itself), and where the search goes on.
struct SearchPage
{
    QList<Issue> issues;
    QList<QString> unreadable;
    std::optional<QString> nextPageToken;
    bool isLast = true;
};

Result<QList<Site>> decodeSites(const QByteArray& body);
Result<Myself> decodeMyself(const QByteArray& body);
Result<SearchPage> decodeSearchPage(const QByteArray& body);
Result<CommentPage> decodeCommentPage(const QByteArray& body);
Result<ChangelogPage> decodeChangelogPage(const QByteArray& body);

// A moment as Jira writes it, "2026-03-05T14:07:31.123+0100" (no colon in the offset), or RFC 3339.
std::optional<QDateTime> parseMoment(const QString& text);

} // namespace JiraRecords

} // namespace ledgerly
