#include "FakeZoom.h"

#include <QJsonDocument>
#include <algorithm>

namespace ledgerly::test {

namespace {

const QString api = QStringLiteral("/v2/");
const QString meetingsPath = QStringLiteral("users/me/meetings");

HttpResponse zoomError(int status, int code, const char* message)
{
    return HttpResponse::json(
        status, QJsonDocument(QJsonObject{{"code", code}, {"message", message}}).toJson(QJsonDocument::Compact));
}

} // namespace

FakeZoom::FakeZoom(QByteArray token)
    : m_token(std::move(token))
{
    m_server.setHandler([this](const HttpRequest& request) { return answer(request); });
}

int FakeZoom::pagesAsked() const
{
    return m_server.count(api + meetingsPath);
}

QJsonObject FakeZoom::meeting(qint64 id, const QString& topic, const QDateTime& start, int minutes)
{
    return {{"uuid", QStringLiteral("aDYlohsHRtCd4ii1uC2+hA%1==").arg(id)},
            {"id", id},
            {"host_id", "30R7kT7bTIKSNUFEuH_Qlg"},
            {"topic", topic},
            {"type", 2},
            {"start_time", start.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"))},
            {"duration", minutes},
            {"timezone", "America/Los_Angeles"},
            {"created_at", start.addDays(-7).toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"))},
            {"join_url", QStringLiteral("https://us05web.zoom.us/j/%1").arg(id)}};
}

HttpResponse FakeZoom::answer(const HttpRequest& request) const
{
    if (!request.path.startsWith(api))
        return zoomError(404, 404, "Not Found");
    const QString path = request.path.mid(api.size());
    if (answers.contains(path))
        return answers.value(path);
    if (request.header("authorization") != "Bearer " + m_token)
        return zoomError(401, 124, "Invalid access token.");
    if (path == meetingsPath)
        return meetingsPage(request);
    return zoomError(404, 404, "Not Found");
}

HttpResponse FakeZoom::meetingsPage(const HttpRequest& request) const
{
    if (request.query.queryItemValue("type") != QLatin1String("previous_meetings"))
        return zoomError(400, 300, "Invalid field.");
    const QDate from = QDate::fromString(request.query.queryItemValue("from"), Qt::ISODate);
    const QDate to = QDate::fromString(request.query.queryItemValue("to"), Qt::ISODate);
    QList<QJsonObject> kept;
    for (const QJsonValue& value : meetings) {
        const QJsonObject object = value.toObject();
        const QDateTime start = QDateTime::fromString(object.value("start_time").toString(), Qt::ISODate);
        const QDate date = start.toTimeZone(userZone).date();
        // A broken meeting of a test has no start to filter by; it stays in the list.
        if (date.isValid() && ((from.isValid() && date < from) || (to.isValid() && date > to)))
            continue;
        kept.append(object);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return a.value("start_time").toString() < b.value("start_time").toString();
    });
    const int pageSize =
        std::clamp(request.query.hasQueryItem("page_size") ? request.query.queryItemValue("page_size").toInt() : 30, 1,
                   maxPageSize);
    // The token is where the page starts, written so that it reads as Zoom's opaque ones do.
    const QByteArray token = QByteArray::fromBase64(request.query.queryItemValue("next_page_token").toLatin1());
    const int first = token.isEmpty() ? 0 : token.toInt();
    QJsonArray page;
    for (int i = first; i < std::min<int>(int(kept.size()), first + pageSize); ++i)
        page.append(kept.at(i));
    const int next = first + pageSize;
    const QString nextToken = next < kept.size() ? QString::fromLatin1(QByteArray::number(next).toBase64()) : QString();
    const QJsonObject body{
        {"from", from.toString(Qt::ISODate)}, {"to", to.toString(Qt::ISODate)}, {"page_size", pageSize},
        {"total_records", int(kept.size())},  {"next_page_token", nextToken},   {"meetings", page}};
    return HttpResponse::json(200, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

} // namespace ledgerly::test
