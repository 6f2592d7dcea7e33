#pragma once

#include "core/Result.h"
#include "integrations/GithubRecords.h"
#include "integrations/ServiceAnswers.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>
#include <vector>

namespace ledgerly {

class OAuth2Response;

// The items a GitHub pull asks for beyond the events, since events lack them: a pull request's title and a
// push's commits. Where each is asked for, how the alert names it, and what its answer brings.
namespace GithubItems {

// Neither empty nor "." or "..": it stays where it is put in a path.
bool isPathSegment(const QString& segment);

// The path, relative to base (the API's address), of a pull request's own address; nothing when the address
// does not lie under base (it comes from the service's data and must not send the token elsewhere).
std::optional<QString> pullRequestPath(const QString& url, const QUrl& base);
// "repos/{repo}/compare/{before}...{head}"; nothing for a new branch (before all zeros) or for a repository
// name or commit that is not written as GitHub writes them.
std::optional<QString> comparePath(const QString& repo, const QString& before, const QString& head);
// How the alert names the item of an extra request: "owner/repo#12", "owner/repo 1a2b3c4...5d6e7f8".
QString itemName(const QString& path);

// What one extra request brought: a pull request's title, or a push's commits; or why the item could not be
// read ("404 Not Found").
struct Supplement
{
    QString path;
    std::optional<QString> title;
    std::optional<QList<GithubRecords::Commit>> commits;
    std::optional<QString> unreadable;
};

// What the answer to the extra request of path brings. A pull request or comparison that GitHub will not show
// is no failure of the pull; anything else that is not a readable answer is.
Result<Supplement> readSupplement(const QString& path, bool isComparison, const OAuth2Response& response,
                                  const Result<QByteArray>& body, const ServiceAnswers::RateLimitStyle& limits);

// One line for every item that could not be read: "GitHub: team/app#12 could not be read: 404 Not Found; …".
std::optional<QString> unreadableNotice(const std::vector<Supplement>& supplements);

} // namespace GithubItems

} // namespace ledgerly
