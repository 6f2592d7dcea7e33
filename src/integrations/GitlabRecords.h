#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace ledgerly {

// GitLab's JSON records (REST API v4) as Ledgerly reads them, with their field names as GitLab spells them.
// Decoding is strict (JsonRecordReader) for what every GitLab version sends; what older or newer servers may
// leave out or send as null is optional, so that such a server still pulls what it has.
namespace GitlabRecords {

// The note of a "commented on" event: what it was written on.
struct Note
{
    std::optional<QString> noteable_type; // "MergeRequest", "Issue", "Commit", ...
    std::optional<qint64> noteable_id;
    std::optional<qint64> noteable_iid;
};

// What a push event says of the push.
struct PushData
{
    std::optional<QString> action;   // "pushed", "created", "removed"
    std::optional<QString> ref_type; // "branch", "tag"
    std::optional<QString> ref;
    std::optional<QString> commit_to;
    // The title of the last commit pushed.
    std::optional<QString> commit_title;
};

// One element of the answer to "events".
struct Event
{
    qint64 id = 0;
    std::optional<qint64> project_id;
    // "opened", "accepted" (merged), "closed", "approved", "commented on", "pushed to", "pushed new", ...
    QString action_name;
    std::optional<qint64> target_id;
    std::optional<qint64> target_iid;
    // "MergeRequest", "Issue", "Note", "DiffNote", "DiscussionNote", ...; null for pushes.
    std::optional<QString> target_type;
    std::optional<QString> target_title;
    QString created_at;
    std::optional<Note> note;
    std::optional<PushData> push_data;
};

// The answer to "projects/{id}".
struct Project
{
    qint64 id = 0;
    QString path_with_namespace;
    // Null for a project without a repository.
    std::optional<QString> default_branch;
};

// The answer to "projects/{id}/repository/commits/{sha}".
struct Commit
{
    QString id;
    QString title;
    QList<QString> parent_ids;
};

// The answer to "projects/{id}/merge_requests/{iid}" and "projects/{id}/issues/{iid}".
struct Item
{
    qint64 id = 0;
    qint64 iid = 0;
    QString title;
};

Result<QList<Event>> decodeEvents(const QByteArray& body);
Result<Project> decodeProject(const QByteArray& body);
Result<Commit> decodeCommit(const QByteArray& body);
Result<Item> decodeItem(const QByteArray& body);

} // namespace GitlabRecords

} // namespace ledgerly
