#include "FakeGitlab.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QTimeZone>
#include <algorithm>

namespace ledgerly::test {

namespace {

const QString api = QStringLiteral("/api/v4/");

QString written(const QDateTime& moment)
{
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

QJsonObject author()
{
    return {{"id", 25},
            {"username", "ada"},
            {"name", "Ada Lovelace"},
            {"state", "active"},
            {"avatar_url", "https://gitlab.example/uploads/ada.png"},
            {"web_url", "https://gitlab.example/ada"}};
}

} // namespace

FakeGitlab::FakeGitlab(QByteArray token)
    : m_token(std::move(token))
{
    m_server.setHandler([this](const HttpRequest& request) { return answer(request); });
}

int FakeGitlab::count(const QString& path) const
{
    return m_server.count(api + path);
}

QJsonObject FakeGitlab::event(qint64 id, qint64 project, const QString& actionName, const QDateTime& moment)
{
    return {{"id", id},
            {"project_id", project},
            {"action_name", actionName},
            {"target_id", QJsonValue::Null},
            {"target_iid", QJsonValue::Null},
            {"target_type", QJsonValue::Null},
            {"author_id", 25},
            {"target_title", QJsonValue::Null},
            {"created_at", written(moment)},
            {"author", author()},
            {"author_username", "ada"},
            {"imported", false},
            {"imported_from", "none"}};
}

QJsonObject FakeGitlab::mergeRequestEvent(qint64 id, qint64 project, const QString& actionName, qint64 mergeRequest,
                                          qint64 iid, const QString& title, const QDateTime& moment)
{
    QJsonObject made = event(id, project, actionName, moment);
    made.insert("target_id", mergeRequest);
    made.insert("target_iid", iid);
    made.insert("target_type", "MergeRequest");
    made.insert("target_title", title);
    return made;
}

QJsonObject FakeGitlab::issueEvent(qint64 id, qint64 project, const QString& actionName, qint64 issue, qint64 iid,
                                   const QString& title, const QDateTime& moment)
{
    QJsonObject made = mergeRequestEvent(id, project, actionName, issue, iid, title, moment);
    made.insert("target_type", "Issue");
    return made;
}

QJsonObject FakeGitlab::commentEvent(qint64 id, qint64 project, qint64 mergeRequest, qint64 iid,
                                     const QJsonValue& title, const QDateTime& moment)
{
    QJsonObject made = event(id, project, QStringLiteral("commented on"), moment);
    const qint64 note = 5000 + id;
    made.insert("target_id", note);
    made.insert("target_iid", note);
    made.insert("target_type", "DiffNote");
    made.insert("target_title", title);
    made.insert("note", QJsonObject{{"id", note},
                                    {"type", "DiffNote"},
                                    {"body", "Looks good, one question below."},
                                    {"attachment", QJsonValue::Null},
                                    {"author", author()},
                                    {"created_at", written(moment)},
                                    {"updated_at", written(moment)},
                                    {"system", false},
                                    {"noteable_id", mergeRequest},
                                    {"noteable_type", "MergeRequest"},
                                    {"noteable_iid", iid},
                                    {"resolvable", true},
                                    {"confidential", false},
                                    {"internal", false}});
    return made;
}

QJsonObject FakeGitlab::pushEvent(qint64 id, qint64 project, const QString& branch, const QString& sha,
                                  const QString& commitTitle, const QDateTime& moment)
{
    QJsonObject made = event(id, project, QStringLiteral("pushed to"), moment);
    made.insert("push_data", QJsonObject{{"commit_count", 1},
                                         {"action", "pushed"},
                                         {"ref_type", "branch"},
                                         {"commit_from", QString(40, QLatin1Char('0'))},
                                         {"commit_to", sha},
                                         {"ref", branch},
                                         {"commit_title", commitTitle},
                                         {"ref_count", QJsonValue::Null}});
    return made;
}

QJsonObject FakeGitlab::project(qint64 id, const QString& path, const QString& defaultBranch)
{
    return {{"id", id},
            {"name", path.section(QLatin1Char('/'), -1)},
            {"path_with_namespace", path},
            {"default_branch", defaultBranch},
            {"web_url", QStringLiteral("https://gitlab.example/") + path}};
}

QJsonObject FakeGitlab::commit(const QString& sha, const QString& title, int parents)
{
    QJsonArray parentIds;
    for (int i = 0; i < parents; ++i)
        parentIds.append(QString(40, QLatin1Char("abcdef"[i % 6])));
    return {{"id", sha},
            {"short_id", sha.left(8)},
            {"title", title},
            {"message", title + QLatin1Char('\n')},
            {"author_name", "Ada Lovelace"},
            {"parent_ids", parentIds}};
}

QString FakeGitlab::commitPath(qint64 project, const QString& sha)
{
    return QStringLiteral("projects/%1/repository/commits/%2").arg(project).arg(sha);
}

HttpResponse FakeGitlab::answer(const HttpRequest& request) const
{
    if (!request.path.startsWith(api))
        return HttpResponse::json(404, R"({"message":"404 Not Found"})");
    const QString path = request.path.mid(api.size());
    if (answers.contains(path))
        return answers.value(path);
    if (request.header("authorization") != "Bearer " + m_token)
        return HttpResponse::json(401, R"({"message":"401 Unauthorized"})");
    if (path == QLatin1String("events"))
        return eventsPage(request);
    if (resources.contains(path))
        return HttpResponse::json(200, QJsonDocument(resources.value(path)).toJson(QJsonDocument::Compact));
    return HttpResponse::json(404, R"({"message":"404 Not Found"})");
}

HttpResponse FakeGitlab::eventsPage(const HttpRequest& request) const
{
    // "after" and "before" are dates of the server's zone, both ends left out.
    const QDate after = QDate::fromString(request.query.queryItemValue("after"), Qt::ISODate);
    const QDate before = QDate::fromString(request.query.queryItemValue("before"), Qt::ISODate);
    QList<QJsonObject> kept;
    for (const QJsonValue& value : events) {
        const QJsonObject object = value.toObject();
        if (older && object.value("action_name") == QLatin1String("approved"))
            continue;
        const QDate date =
            QDateTime::fromString(object.value("created_at").toString(), Qt::ISODateWithMs).toUTC().date();
        if ((after.isValid() && date <= after) || (before.isValid() && date >= before))
            continue;
        kept.append(object);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return a.value("created_at").toString() > b.value("created_at").toString();
    });

    const int perPage = std::clamp(
        request.query.hasQueryItem("per_page") ? request.query.queryItemValue("per_page").toInt() : 20, 1, maxPerPage);
    const int page = std::max(1, request.query.hasQueryItem("page") ? request.query.queryItemValue("page").toInt() : 1);
    const int total = int(kept.size());
    const int pages = std::max(1, (total + perPage - 1) / perPage);
    QJsonArray body;
    for (int i = (page - 1) * perPage; i < std::min(total, page * perPage); ++i)
        body.append(kept.at(i));
    HttpResponse response = HttpResponse::json(200, QJsonDocument(body).toJson(QJsonDocument::Compact));
    const QByteArray etag = "W/\"" + QCryptographicHash::hash(response.body, QCryptographicHash::Md5).toHex() + "\"";
    if (request.header("if-none-match") == etag)
        return HttpResponse{304, {{"ETag", etag}}, {}};
    response.headers.append({"ETag", etag});
    response.headers.append({"X-Page", QByteArray::number(page)});
    response.headers.append({"X-Per-Page", QByteArray::number(perPage)});
    response.headers.append({"X-Next-Page", page < pages ? QByteArray::number(page + 1) : QByteArray()});
    response.headers.append({"X-Prev-Page", page > 1 ? QByteArray::number(page - 1) : QByteArray()});
    if (!older) {
        response.headers.append({"X-Total", QByteArray::number(total)});
        response.headers.append({"X-Total-Pages", QByteArray::number(pages)});
        QUrlQuery query = request.query;
        const auto link = [&](int to, const char* rel) {
            query.removeAllQueryItems("page");
            query.addQueryItem("page", QString::number(to));
            QUrl address = m_server.url(request.path);
            address.setQuery(query);
            return "<" + address.toEncoded() + ">; rel=\"" + rel + "\"";
        };
        QList<QByteArray> links;
        if (page > 1)
            links << link(page - 1, "prev");
        if (page < pages)
            links << link(page + 1, "next");
        links << link(1, "first") << link(pages, "last");
        response.headers.append({"Link", links.join(", ")});
    }
    return response;
}

} // namespace ledgerly::test
