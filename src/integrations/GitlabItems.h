#pragma once

#include "integrations/GitlabRecords.h"

#include <QString>
#include <optional>

namespace ledgerly {

// The items a GitLab pull asks for beyond the events, since events may lack them: a project's default branch,
// a pushed commit's parents, the title of a merge request or issue. Where each is asked for, and how the alert
// names it.
namespace GitlabItems {

// The merge request or issue an event is about: its number within its project, its id, its kind.
struct Target
{
    std::optional<qint64> iid;
    std::optional<qint64> id;
    bool isMergeRequest = false;
};
// A comment's item is what it was made on; any other event's, its target.
Target targetOf(const GitlabRecords::Event& event);

// Paths relative to the API.
QString projectPath(qint64 project);
QString commitPath(qint64 project, const QString& sha);
// The merge request or issue of target; its iid must be set.
QString itemPath(qint64 project, const Target& target);

// How the alert names the item of an extra request: "project 7", "project 7 !12", "project 7 #3",
// "project 7 commit 1a2b3c4".
QString itemName(const QString& path);

// SHAs go into request paths: only what GitLab writes for them.
bool isSha(const QString& text);

} // namespace GitlabItems

} // namespace ledgerly
