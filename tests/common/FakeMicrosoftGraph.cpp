/*
 * Stands in for the Graph calendar view over a local server: answer() routes each request, handing
 * canned answers out first, then checking the bearer token, then passing the calendar view to
 * calendarView(). calendarView() keeps the stored events that overlap the asked window, orders
 * them by start, cuts one page by $skip and $top, and links the next page. Stored events are
 * expected in UTC, as event() writes them. readGraph() reads every stored moment as UTC, and
 * inMailboxZone() rewrites a page's events into a fixed zone when the request lacks the UTC
 * preference.
 */
#include "FakeMicrosoftGraph.h"

#include <QJsonDocument>
#include <QTimeZone>
#include <algorithm>

namespace ledgerly::test {

namespace {

const QString api = QStringLiteral("/v1.0/");
const QString viewPath = QStringLiteral("me/calendarView");
const QByteArray utcPreference = "outlook.timezone=\"UTC\"";

HttpResponse graphError(int status, const char* code, const char* message)
{
    // Graph's error envelope, {"error": {"code", "message"}}, under the given HTTP status.
    const QJsonObject error{{"code", code}, {"message", message}};
    return HttpResponse::json(status, QJsonDocument(QJsonObject{{"error", error}}).toJson(QJsonDocument::Compact));
}

QString graphText(const QDateTime& moment)
{
    // Always seven zero fraction digits, whatever milliseconds the moment holds.
    return moment.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'.0000000'"));
}

QDateTime readGraph(const QJsonValue& value)
{
    // Takes only the first 19 characters, "yyyy-MM-ddTHH:mm:ss", so fractions are dropped and the
    // "timeZone" field is ignored: the text is read as UTC.
    QDateTime moment = QDateTime::fromString(value.toObject().value("dateTime").toString().left(19), Qt::ISODate);
    moment.setTimeZone(QTimeZone::utc());
    return moment;
}

// The event with its moments in the mailbox's zone, as Graph answers without the UTC preference.
QJsonObject inMailboxZone(QJsonObject event)
{
    const QTimeZone pacific("America/Los_Angeles");
    for (const char* key : {"start", "end"}) {
        // A stored UTC start of 18:00 written here becomes the same instant in the Los Angeles
        // zone, with its offset applied.
        const QDateTime moment = readGraph(event.value(key)).toTimeZone(pacific);
        event.insert(key, QJsonObject{{"dateTime", graphText(moment)}, {"timeZone", "Pacific Standard Time"}});
    }
    return event;
}

} // namespace

FakeMicrosoftGraph::FakeMicrosoftGraph(QByteArray token)
    : m_token(std::move(token))
{
    // Every request the server takes runs through answer() on this object.
    m_server.setHandler([this](const HttpRequest& request) { return answer(request); });
}

int FakeMicrosoftGraph::pagesAsked() const
{
    return m_server.count(api + viewPath);
}

int FakeMicrosoftGraph::pagesAskedWithoutUtc() const
{
    return m_server.count([](const HttpRequest& request) {
        // A request with no Prefer header counts here too, since an empty header differs from the
        // UTC preference.
        return request.path == api + viewPath && request.header("prefer") != utcPreference;
    });
}

QJsonObject FakeMicrosoftGraph::event(const QString& id, const QString& subject, const QDateTime& start,
                                      const QDateTime& end, const QString& response)
{
    const QJsonObject me{{"emailAddress", QJsonObject{{"name", "Ada Lovelace"}, {"address", "ada@contoso.com"}}}};
    return {{"@odata.etag", QStringLiteral("W/\"%1\"").arg(id)},
            {"id", id},
            {"subject", subject},
            {"isAllDay", false},
            {"isCancelled", false},
            {"isOrganizer", response == QLatin1String("organizer")},
            {"showAs", "busy"},
            {"responseStatus", QJsonObject{{"response", response}, {"time", "0001-01-01T00:00:00Z"}}},
            {"start", QJsonObject{{"dateTime", graphText(start.toUTC())}, {"timeZone", "UTC"}}},
            {"end", QJsonObject{{"dateTime", graphText(end.toUTC())}, {"timeZone", "UTC"}}},
            {"organizer", me}};
}

HttpResponse FakeMicrosoftGraph::answer(const HttpRequest& request) const
{
    if (!request.path.startsWith(api))
        return graphError(404, "ResourceNotFound", "Resource not found.");
    const QString path = request.path.mid(api.size());
    // Canned answers come before the token check, so a test can serve a 429 even to a request
    // without a token.
    if (answers.contains(path))
        return answers.value(path);
    if (request.header("authorization") != "Bearer " + m_token)
        return graphError(401, "InvalidAuthenticationToken", "Access token validation failure.");
    if (path == viewPath)
        return calendarView(request);
    return graphError(404, "ResourceNotFound", "Resource not found.");
}

HttpResponse FakeMicrosoftGraph::calendarView(const HttpRequest& request) const
{
    // The query options as Graph reads them: decoded, "%24top" being "$top".
    QHash<QString, QString> asked;
    for (const auto& [key, value] : request.query.queryItems(QUrl::FullyDecoded))
        asked.insert(key, value);
    // A missing parameter yields an invalid moment, which refuses the request with a 400.
    const QDateTime windowStart = QDateTime::fromString(asked.value("startDateTime"), Qt::ISODate);
    const QDateTime windowEnd = QDateTime::fromString(asked.value("endDateTime"), Qt::ISODate);
    if (!windowStart.isValid() || !windowEnd.isValid())
        return graphError(400, "ErrorInvalidParameter",
                          "This request requires a time window specified by the query string parameters "
                          "StartDateTime and EndDateTime.");
    QList<QJsonObject> kept;
    for (const QJsonValue& value : events) {
        const QJsonObject object = value.toObject();
        // A broken event of a test has no moments to sort by; it stays in the view.
        const QDateTime start = readGraph(object.value("start"));
        const QDateTime end = readGraph(object.value("end"));
        // Touching edges do not overlap: an event ending exactly at windowStart is dropped.
        if (start.isValid() && end.isValid() && (start >= windowEnd || end <= windowStart))
            continue;
        kept.append(object);
    }
    // The sort is stable, so events with equal starts keep their order in events.
    std::stable_sort(kept.begin(), kept.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return readGraph(a.value("start")) < readGraph(b.value("start"));
    });
    // With no $top, 10 events come back; a $top of 0 or below becomes 1. With 25 events and
    // $top=10: $skip=0 gives events 0 to 9 and a link with $skip=10, and $skip=20 gives events 20
    // to 24 and no link.
    const int top = std::clamp(asked.contains("$top") ? asked.value("$top").toInt() : 10, 1, maxPageSize);
    const int skip = std::max(0, asked.value("$skip").toInt());
    const bool utc = request.header("prefer") == utcPreference;
    QJsonArray page;
    for (int i = skip; i < std::min<int>(int(kept.size()), skip + top); ++i)
        page.append(utc ? kept.at(i) : inMailboxZone(kept.at(i)));
    QJsonObject body{{"@odata.context", "https://graph.microsoft.com/v1.0/$metadata#users('ada')/calendarView"},
                     {"value", page}};
    if (skip + top < kept.size()) {
        QUrlQuery query;
        // The next link repeats every decoded option with only $skip advanced. Its order follows
        // the hash, not the request.
        asked.insert("$skip", QString::number(skip + top));
        for (auto it = asked.constBegin(); it != asked.constEnd(); ++it)
            query.addQueryItem(it.key(), QString::fromLatin1(QUrl::toPercentEncoding(it.value())));
        QUrl next = m_server.url(request.path);
        next.setQuery(query);
        body.insert("@odata.nextLink", QString::fromUtf8(next.toEncoded()));
    }
    return HttpResponse::json(200, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

} // namespace ledgerly::test
