#include "FakeJira.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <algorithm>

namespace ledgerly::test {

namespace {

const QString restApi = QStringLiteral("/rest/api/3/");

QJsonObject user(const QString& account)
{
    return {{"self", "https://api.atlassian.com/ex/jira/site/rest/api/3/user?accountId=" + account},
            {"accountId", account},
            {"displayName", account == QLatin1String("5b10ac8d82e05b22cc7d4ef5") ? "Ada Lovelace" : "Grace Hopper"},
            {"active", true},
            {"timeZone", "Australia/Sydney"},
            {"accountType", "atlassian"}};
}

QDateTime moment(const QString& text)
{
    QString written = text;
    written.insert(written.size() - 2, QLatin1Char(':'));
    return QDateTime::fromString(written, Qt::ISODateWithMs);
}

// The issue's last change: its creation, a comment or a change set.
QDateTime updated(const QJsonObject& issue)
{
    const QJsonObject fields = issue.value("fields").toObject();
    QDateTime last = moment(fields.value("created").toString());
    for (const QJsonValue& comment : fields.value("comment").toObject().value("comments").toArray())
        last = std::max(last, moment(comment.toObject().value("created").toString()));
    for (const QJsonValue& history : issue.value("changelog").toObject().value("histories").toArray())
        last = std::max(last, moment(history.toObject().value("created").toString()));
    return last;
}

QJsonObject page(const QJsonArray& all, int startAt, int maxResults, const char* listName)
{
    QJsonArray kept;
    for (int i = startAt; i < std::min<int>(int(all.size()), startAt + maxResults); ++i)
        kept.append(all.at(i));
    return {{"startAt", startAt}, {"maxResults", maxResults}, {"total", all.size()}, {listName, kept}};
}

} // namespace

FakeJira::FakeJira(QByteArray token)
    : m_token(std::move(token))
{
    m_server.setHandler([this](const HttpRequest& request) { return answer(request); });
}

int FakeJira::count(const QString& path) const
{
    return m_server.count(QLatin1Char('/') + path);
}

QString FakeJira::sitePath(const QString& cloudId, const QString& path)
{
    return QStringLiteral("ex/jira/") + cloudId + restApi + path;
}

QString FakeJira::written(const QDateTime& moment, const QTimeZone& zone)
{
    const QDateTime there = moment.toTimeZone(zone);
    const int minutes = std::abs(there.offsetFromUtc()) / 60;
    return there.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")) +
           QString::asprintf("%c%02d%02d", there.offsetFromUtc() < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

QJsonObject FakeJira::issue(const QString& id, const QString& key, const QString& summary, const QString& account,
                            const QDateTime& moment, const QTimeZone& zone)
{
    return {{"expand", "operations,changelog"},
            {"id", id},
            {"self", "https://api.atlassian.com/ex/jira/site/rest/api/3/issue/" + id},
            {"key", key},
            {"fields",
             QJsonObject{{"summary", summary},
                         {"created", written(moment, zone)},
                         {"creator", user(account)},
                         {"comment",
                          QJsonObject{{"comments", QJsonArray()}, {"maxResults", 0}, {"total", 0}, {"startAt", 0}}}}},
            {"changelog", QJsonObject{{"startAt", 0}, {"maxResults", 0}, {"total", 0}, {"histories", QJsonArray()}}}};
}

void FakeJira::comment(QJsonObject& issue, const QString& account, const QDateTime& moment, const QTimeZone& zone)
{
    QJsonObject fields = issue.value("fields").toObject();
    QJsonObject comments = fields.value("comment").toObject();
    QJsonArray list = comments.value("comments").toArray();
    const QString id = QString::number(20000 + list.size()) + issue.value("id").toString();
    list.append(QJsonObject{
        {"self",
         "https://api.atlassian.com/ex/jira/site/rest/api/3/issue/" + issue.value("id").toString() + "/comment/" + id},
        {"id", id},
        {"author", user(account)},
        {"body",
         QJsonObject{{"type", "doc"},
                     {"version", 1},
                     {"content", QJsonArray{QJsonObject{
                                     {"type", "paragraph"},
                                     {"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", "Done."}}}}}}}}},
        {"updateAuthor", user(account)},
        {"created", written(moment, zone)},
        {"updated", written(moment, zone)},
        {"jsdPublic", true}});
    comments.insert("comments", list);
    comments.insert("total", list.size());
    comments.insert("maxResults", list.size());
    fields.insert("comment", comments);
    issue.insert("fields", fields);
}

void FakeJira::move(QJsonObject& issue, const QString& account, const QString& from, const QString& to,
                    const QDateTime& moment, const QTimeZone& zone)
{
    QJsonObject changelog = issue.value("changelog").toObject();
    QJsonArray histories = changelog.value("histories").toArray();
    histories.append(QJsonObject{{"id", QString::number(30000 + histories.size()) + issue.value("id").toString()},
                                 {"author", user(account)},
                                 {"created", written(moment, zone)},
                                 {"items", QJsonArray{QJsonObject{{"field", "status"},
                                                                  {"fieldtype", "jira"},
                                                                  {"fieldId", "status"},
                                                                  {"from", "10000"},
                                                                  {"fromString", from},
                                                                  {"to", "10001"},
                                                                  {"toString", to}}}}});
    changelog.insert("histories", histories);
    changelog.insert("total", histories.size());
    changelog.insert("maxResults", histories.size());
    issue.insert("changelog", changelog);
}

HttpResponse FakeJira::answer(const HttpRequest& request) const
{
    const QString path = request.path.mid(1);
    if (answers.contains(path))
        return answers.value(path);
    if (request.header("authorization") != "Bearer " + m_token)
        return HttpResponse::json(401, R"({"code":401,"message":"Unauthorized"})");
    if (path == QLatin1String("oauth/token/accessible-resources")) {
        QJsonArray granted;
        for (const Site& site : sites)
            granted.append(QJsonObject{{"id", site.id},
                                       {"url", "https://" + site.name + ".atlassian.net"},
                                       {"name", site.name},
                                       {"scopes", QJsonArray{"read:jira-work", "read:jira-user"}},
                                       {"avatarUrl", "https://site-admin-avatar-cdn.prod.public.atl-paas.net/a.png"}});
        return HttpResponse::json(200, QJsonDocument(granted).toJson(QJsonDocument::Compact));
    }
    static const QRegularExpression sitePattern(QStringLiteral("^ex/jira/([^/]+)/rest/api/3/(.*)$"));
    const QRegularExpressionMatch match = sitePattern.match(path);
    const auto site =
        std::find_if(sites.begin(), sites.end(), [&match](const Site& known) { return known.id == match.captured(1); });
    if (!match.hasMatch() || site == sites.end())
        return HttpResponse::json(404, R"({"errorMessages":["Site not found"]})");
    const QString rest = match.captured(2);
    if (rest == QLatin1String("myself")) {
        QJsonObject myself = user(site->accountId);
        if (site->timeZone.isEmpty())
            myself.remove("timeZone");
        else
            myself.insert("timeZone", site->timeZone);
        return HttpResponse::json(200, QJsonDocument(myself).toJson(QJsonDocument::Compact));
    }
    if (rest == QLatin1String("search/jql"))
        return search(*site, request);
    static const QRegularExpression listPattern(QStringLiteral("^issue/([^/]+)/(changelog|comment)$"));
    const QRegularExpressionMatch list = listPattern.match(rest);
    if (list.hasMatch())
        return issueList(*site, list.captured(1), list.captured(2), request);
    return HttpResponse::json(404, R"({"errorMessages":["Not found"]})");
}

HttpResponse FakeJira::search(const Site& site, const HttpRequest& request) const
{
    // The window's two minutes, read in the user's zone as Jira reads JQL dates (UTC when the profile has none).
    const QString jql = request.query.queryItemValue("jql", QUrl::FullyDecoded);
    static const QRegularExpression minute(QStringLiteral("\"(\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d)\""));
    QList<QDateTime> window;
    for (const QRegularExpressionMatch& found : minute.globalMatch(jql)) {
        QDateTime at = QDateTime::fromString(found.captured(1), QStringLiteral("yyyy/MM/dd HH:mm"));
        at.setTimeZone(QTimeZone(site.timeZone.isEmpty() ? QByteArray("UTC") : site.timeZone.toUtf8()));
        window << at;
    }
    if (window.size() < 2 || !jql.contains(QLatin1String("creator = currentUser()")) ||
        !jql.contains(QLatin1String("status CHANGED BY currentUser() DURING")) ||
        !jql.contains(QLatin1String("updated >=")))
        return HttpResponse::json(400, R"({"errorMessages":["Error in the JQL Query"]})");
    // An issue the user touched within the window: created, moved, or updated at all (a comment updates it).
    QList<QJsonObject> kept;
    for (const QJsonValue& value : site.issues) {
        const QDateTime last = updated(value.toObject());
        if (last >= window.at(0) && last <= window.at(1))
            kept.append(value.toObject());
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const QJsonObject& a, const QJsonObject& b) { return updated(a) > updated(b); });

    const int perPage = std::clamp(request.query.queryItemValue("maxResults").toInt(), 1, maxPerPage);
    const int start = request.query.hasQueryItem("nextPageToken")
                          ? QByteArray::fromBase64(request.query.queryItemValue("nextPageToken").toLatin1()).toInt()
                          : 0;
    const bool withChangelog = request.query.queryItemValue("expand").split(',').contains("changelog");
    QJsonArray issues;
    for (int i = start; i < std::min<int>(int(kept.size()), start + perPage); ++i) {
        QJsonObject issue = kept.at(i);
        QJsonObject fields = issue.value("fields").toObject();
        const QJsonArray comments = fields.value("comment").toObject().value("comments").toArray();
        fields.insert("comment", page(comments, 0, embeddedLimit, "comments"));
        issue.insert("fields", fields);
        if (withChangelog) {
            const QJsonArray histories = issue.value("changelog").toObject().value("histories").toArray();
            issue.insert("changelog", page(histories, 0, embeddedLimit, "histories"));
        } else {
            issue.remove("changelog");
        }
        issues.append(issue);
    }
    const bool last = start + perPage >= kept.size();
    QJsonObject body{{"issues", issues}, {"isLast", last}};
    // As Jira does: the last page has no nextPageToken at all.
    if (!last)
        body.insert("nextPageToken", QString::fromLatin1(QByteArray::number(start + perPage).toBase64()));
    return HttpResponse::json(200, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

HttpResponse FakeJira::issueList(const Site& site, const QString& issueId, const QString& list,
                                 const HttpRequest& request) const
{
    const auto issue = std::find_if(site.issues.begin(), site.issues.end(), [&issueId](const QJsonValue& value) {
        return value.toObject().value("id").toString() == issueId;
    });
    if (issue == site.issues.end())
        return HttpResponse::json(
            404, R"({"errorMessages":["Issue does not exist or you do not have permission to see it."]})");
    const int startAt = request.query.queryItemValue("startAt").toInt();
    const int maxResults = std::clamp(request.query.queryItemValue("maxResults").toInt(), 1, embeddedLimit);
    const QJsonObject whole = (*issue).toObject();
    QJsonObject body;
    if (list == QLatin1String("changelog")) {
        body = page(whole.value("changelog").toObject().value("histories").toArray(), startAt, maxResults, "values");
        body.insert("isLast", startAt + maxResults >= body.value("total").toInt());
    } else {
        body = page(whole.value("fields").toObject().value("comment").toObject().value("comments").toArray(), startAt,
                    maxResults, "comments");
    }
    return HttpResponse::json(200, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

} // namespace ledgerly::test
