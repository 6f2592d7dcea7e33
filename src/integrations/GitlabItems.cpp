#include "integrations/GitlabItems.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace ledgerly::GitlabItems {

Target targetOf(const GitlabRecords::Event& event)
{
    const QLatin1String mergeRequest("MergeRequest");
    if (event.note)
        return {event.note->noteable_iid, event.note->noteable_id, event.note->noteable_type == mergeRequest};
    return {event.target_iid, event.target_id, event.target_type == mergeRequest};
}

QString projectPath(qint64 project)
{
    return QStringLiteral("projects/%1").arg(project);
}

QString commitPath(qint64 project, const QString& sha)
{
    return projectPath(project) + QStringLiteral("/repository/commits/") + sha;
}

QString itemPath(qint64 project, const Target& target)
{
    return projectPath(project) +
           (target.isMergeRequest ? QStringLiteral("/merge_requests/%1") : QStringLiteral("/issues/%1"))
               .arg(*target.iid);
}

QString itemName(const QString& path)
{
    static const QRegularExpression form(
        QStringLiteral("^projects/(\\d+)(?:/(merge_requests|issues|repository/commits)/(\\w+))?$"));
    const QRegularExpressionMatch match = form.match(path);
    if (!match.hasMatch())
        return path;
    const QString project = QCoreApplication::translate("GitLab", "project %1").arg(match.captured(1));
    if (match.captured(2) == QLatin1String("merge_requests"))
        return project + QStringLiteral(" !") + match.captured(3);
    if (match.captured(2) == QLatin1String("issues"))
        return project + QStringLiteral(" #") + match.captured(3);
    if (!match.captured(2).isEmpty())
        return project + QCoreApplication::translate("GitLab", " commit %1").arg(match.captured(3).left(7));
    return project;
}

bool isSha(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]{40}(?:[0-9a-f]{24})?$"));
    return form.match(text).hasMatch();
}

} // namespace ledgerly::GitlabItems
