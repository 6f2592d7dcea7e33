#include "integrations/GithubItems.h"

#include "integrations/UnreadableItems.h"
#include "platform/oauth2/OAuth2Response.h"

#include <QRegularExpression>
#include <algorithm>

namespace ledgerly::GithubItems {

using namespace GithubRecords;

bool isPathSegment(const QString& segment)
{
    return !segment.isEmpty() && segment != QLatin1String(".") && segment != QLatin1String("..");
}

std::optional<QString> pullRequestPath(const QString& url, const QUrl& base)
{
    const QUrl address(url, QUrl::StrictMode);
    const int defaultPort = base.scheme() == QLatin1String("https") ? 443 : 80;
    if (!address.isValid() || address.scheme() != base.scheme() || address.host() != base.host() ||
        address.port(defaultPort) != base.port(defaultPort) || !address.userName().isEmpty() ||
        !address.password().isEmpty() || address.hasQuery() || address.hasFragment())
        return std::nullopt;
    QString basePath = base.path(QUrl::FullyDecoded);
    if (!basePath.endsWith(QLatin1Char('/')))
        basePath += QLatin1Char('/');
    const QString path = address.path(QUrl::FullyDecoded);
    if (!path.startsWith(basePath))
        return std::nullopt;
    const QString relative = path.mid(basePath.size());
    const QStringList segments = relative.split(QLatin1Char('/'));
    if (!std::all_of(segments.begin(), segments.end(), isPathSegment))
        return std::nullopt;
    return relative;
}

std::optional<QString> comparePath(const QString& repo, const QString& before, const QString& head)
{
    static const QRegularExpression repoForm(QStringLiteral("^([A-Za-z0-9._-]+)/([A-Za-z0-9._-]+)$"));
    static const QRegularExpression shaForm(QStringLiteral("^[0-9a-fA-F]{40}(?:[0-9a-fA-F]{24})?$"));
    static const QRegularExpression zeros(QStringLiteral("^0+$"));
    const QRegularExpressionMatch repoMatch = repoForm.match(repo);
    if (!repoMatch.hasMatch() || !isPathSegment(repoMatch.captured(1)) || !isPathSegment(repoMatch.captured(2)))
        return std::nullopt;
    if (!shaForm.match(before).hasMatch() || !shaForm.match(head).hasMatch() || zeros.match(before).hasMatch())
        return std::nullopt;
    return QStringLiteral("repos/%1/compare/%2...%3").arg(repo, before, head);
}

QString itemName(const QString& path)
{
    static const QRegularExpression pull(QStringLiteral("^repos/([^/]+/[^/]+)/pulls/(\\d+)$"));
    static const QRegularExpression compare(QStringLiteral("^repos/([^/]+/[^/]+)/compare/(\\w+)\\.\\.\\.(\\w+)$"));
    if (const QRegularExpressionMatch match = pull.match(path); match.hasMatch())
        return match.captured(1) + QLatin1Char('#') + match.captured(2);
    if (const QRegularExpressionMatch match = compare.match(path); match.hasMatch())
        return match.captured(1) + QLatin1Char(' ') + match.captured(2).left(7) + QStringLiteral("...") +
               match.captured(3).left(7);
    return path;
}

Result<Supplement> readSupplement(const QString& path, bool isComparison, const OAuth2Response& response,
                                  const Result<QByteArray>& body, const ServiceAnswers::RateLimitStyle& limits)
{
    Supplement supplement{path, std::nullopt, std::nullopt, ServiceAnswers::unreadableReason(response, limits)};
    if (supplement.unreadable)
        return supplement;
    if (body.isFailure())
        return body.error();
    if (isComparison) {
        Result<Comparison> comparison = decodeComparison(body.value());
        if (comparison.isFailure())
            return comparison.error();
        QList<Commit> commits;
        for (const ComparedCommit& commit : comparison.value().commits)
            commits.append(Commit{commit.sha, commit.commit.message});
        supplement.commits = std::move(commits);
    } else {
        Result<PullRequest> pullRequest = decodePullRequest(body.value());
        if (pullRequest.isFailure())
            return pullRequest.error();
        supplement.title = pullRequest.value().title;
    }
    return supplement;
}

std::optional<QString> unreadableNotice(const std::vector<Supplement>& supplements)
{
    QList<UnreadableItem> items;
    for (const Supplement& supplement : supplements) {
        if (supplement.unreadable)
            items.append({itemName(supplement.path), *supplement.unreadable});
    }
    return UnreadableItems::notice(QStringLiteral("GitHub"), items);
}

} // namespace ledgerly::GithubItems
