/*
 * Stands in for the Slack Web API over a local server: answer() takes /api/<method>, hands canned
 * answers out first, then checks the token, revocation and missing scope, then dispatches.
 * search() filters, sorts and pages the stored messages. post() checks the target channel against
 * memberChannels and otherChannels and records accepted posts in posted. Both success and failure
 * come back as HTTP 200 with the "ok" envelope, so callers must read "ok" and not the status. The
 * static builders make channels, messages and users in the shapes these methods return.
 */
#include "FakeSlack.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>

namespace ledgerly::test {

namespace {

const QString prefix = QStringLiteral("/api/");

HttpResponse ok(QJsonObject body)
{
    // "ok" is set last, so it overrides any "ok" a caller put in the body.
    body.insert("ok", true);
    return HttpResponse::json(200, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

HttpResponse failed(const QString& error, const QJsonObject& more = {})
{
    QJsonObject body = more;
    body.insert("ok", false);
    body.insert("error", error);
    // A failure still answers HTTP 200; only "ok": false and "error" mark it.
    return HttpResponse::json(200, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

double seconds(const QString& ts)
{
    return ts.toDouble();
}

} // namespace

FakeSlack::FakeSlack(QByteArray token)
    : m_token(std::move(token))
{
    m_server.setHandler([this](const HttpRequest& request) { return answer(request); });
}

int FakeSlack::count(const QString& method) const
{
    return m_server.count(prefix + method);
}

QString FakeSlack::ts(const QDateTime& moment)
{
    const qint64 ms = moment.toMSecsSinceEpoch();
    // Milliseconds become seconds and a six-digit microsecond fraction: 1500 ms gives "1.500000".
    return QStringLiteral("%1.%2").arg(ms / 1000).arg((ms % 1000) * 1000, 6, 10, QLatin1Char('0'));
}

QJsonObject FakeSlack::channel(const QString& id, const QString& name)
{
    return {{"id", id},
            {"is_channel", true},
            {"is_group", false},
            {"is_im", false},
            {"is_mpim", false},
            {"name", name},
            {"is_private", false},
            {"is_shared", false},
            {"is_ext_shared", false},
            {"is_org_shared", false},
            {"pending_shared", QJsonArray()}};
}

QJsonObject FakeSlack::directMessage(const QString& id, const QString& user)
{
    // A direct message reuses the channel shape with the user's ID as its name, then flips the
    // kind flags.
    QJsonObject made = channel(id, user);
    made.insert("is_channel", false);
    made.insert("is_im", true);
    made.insert("is_private", true);
    return made;
}

QJsonObject FakeSlack::group(const QString& id, const QString& name)
{
    QJsonObject made = channel(id, name);
    made.insert("is_channel", false);
    made.insert("is_group", true);
    made.insert("is_mpim", true);
    made.insert("is_private", true);
    return made;
}

QJsonObject FakeSlack::message(const QJsonObject& channel, const QDateTime& moment, const QString& text,
                               const QString& threadTs)
{
    const QString stamp = ts(moment);
    // The permalink carries the ts with its dot removed after "p", and a thread reply adds
    // thread_ts and cid.
    QString link = QStringLiteral("https://ledgerly-test.slack.com/archives/%1/p%2")
                       .arg(channel.value("id").toString(), QString(stamp).remove(QLatin1Char('.')));
    if (!threadTs.isEmpty())
        link += QStringLiteral("?thread_ts=%1&cid=%2").arg(threadTs, channel.value("id").toString());
    return {{"channel", channel}, {"iid", QStringLiteral("iid-%1").arg(stamp)},
            {"permalink", link},  {"team", "T0TEAM"},
            {"text", text},       {"ts", stamp},
            {"type", "message"},  {"user", me()},
            {"username", "me"},   {"blocks", QJsonArray()}};
}

QJsonObject FakeSlack::user(const QString& id, const QString& handle, const QString& realName,
                            const QString& displayName)
{
    return {{"id", id},
            {"team_id", "T0TEAM"},
            {"name", handle},
            {"deleted", false},
            {"real_name", realName},
            {"tz", "Europe/Berlin"},
            {"is_bot", false},
            {"profile", QJsonObject{{"real_name", realName}, {"display_name", displayName}}}};
}

QJsonObject FakeSlack::memberChannel(const QString& id, const QString& name, bool archived)
{
    return {{"id", id},
            {"name", name},
            {"is_channel", true},
            {"is_private", false},
            {"is_archived", archived},
            {"is_member", true},
            {"created", 1449252889}};
}

HttpResponse FakeSlack::answer(const HttpRequest& request)
{
    if (!request.path.startsWith(prefix))
        return HttpResponse::text(404);
    const QString method = request.path.mid(prefix.size());
    // Canned answers are keyed by method and come before the token check.
    if (answers.contains(method))
        return answers.value(method);
    // The token as a header, or as the form's "token" (how a token is checked before it is kept).
    const QByteArray token = request.header("Authorization").isEmpty()
                                 ? request.form().queryItemValue("token", QUrl::FullyDecoded).toUtf8()
                                 : request.header("Authorization").mid(7);
    if (token != m_token)
        return failed("invalid_auth");
    // Revocation and the missing scope are checked only once the token matches, and a missing
    // scope refuses every method alike.
    if (revoked)
        return failed("token_revoked");
    if (!missingScope.isEmpty())
        return failed("missing_scope", {{"needed", missingScope}, {"provided", "identify"}});
    if (method == QLatin1String("search.messages"))
        return search(request);
    if (method == QLatin1String("conversations.members")) {
        const QString id = request.query.queryItemValue("channel");
        if (!members.contains(id))
            return failed("channel_not_found");
        // One page only: next_cursor is always empty.
        return ok({{"members", members.value(id)}, {"response_metadata", QJsonObject{{"next_cursor", ""}}}});
    }
    if (method == QLatin1String("users.info")) {
        const QString id = request.query.queryItemValue("user");
        if (!users.contains(id))
            return failed("user_not_found");
        return ok({{"user", users.value(id)}});
    }
    if (method == QLatin1String("users.conversations"))
        return ok({{"channels", memberChannels}, {"response_metadata", QJsonObject{{"next_cursor", ""}}}});
    if (method == QLatin1String("chat.postMessage"))
        return post(request);
    if (method == QLatin1String("chat.getPermalink")) {
        const QString id = request.query.queryItemValue("channel");
        const QString stamp = request.query.queryItemValue("message_ts");
        // Any channel and ts are accepted; the link is built the same way message() builds it.
        return ok({{"channel", id},
                   {"permalink", QStringLiteral("https://ledgerly-test.slack.com/archives/%1/p%2")
                                     .arg(id, QString(stamp).remove(QLatin1Char('.')))}});
    }
    if (method == QLatin1String("auth.test"))
        return ok({{"url", "https://ledgerly-test.slack.com/"},
                   {"team", "Ledgerly Test"},
                   {"user", "me"},
                   {"team_id", "T0TEAM"},
                   {"user_id", me()}});
    return failed("unknown_method");
}

HttpResponse FakeSlack::search(const HttpRequest& request) const
{
    const QString query = request.query.queryItemValue("query", QUrl::FullyDecoded);
    const QRegularExpressionMatch after = QRegularExpression("after:(\\d{4}-\\d{2}-\\d{2})").match(query);
    const QRegularExpressionMatch before = QRegularExpression("before:(\\d{4}-\\d{2}-\\d{2})").match(query);
    // Without "from:me" anywhere in the query, the search is refused before any filtering.
    if (!query.contains(QLatin1String("from:me")))
        return failed("invalid_arguments");
    QList<QJsonObject> kept;
    for (const QJsonValue& value : messages) {
        const QJsonObject match = value.toObject();
        const QDate date =
            QDateTime::fromMSecsSinceEpoch(qint64(seconds(match.value("ts").toString()) * 1000), QTimeZone::utc())
                .date();
        // Each ts is reduced to its UTC date, and both bounds exclude their own day:
        // after:2026-03-04 drops messages dated that day.
        if (after.hasMatch() && date <= QDate::fromString(after.captured(1), Qt::ISODate))
            continue;
        if (before.hasMatch() && date >= QDate::fromString(before.captured(1), Qt::ISODate))
            continue;
        kept << match;
    }
    // Ascending only when sort_dir is "asc"; any other value or none sorts newest first.
    const bool ascending = request.query.queryItemValue("sort_dir") == QLatin1String("asc");
    // std::sort is not stable, so messages with equal ts may come back in either order.
    std::sort(kept.begin(), kept.end(), [ascending](const QJsonObject& a, const QJsonObject& b) {
        const double x = seconds(a.value("ts").toString());
        const double y = seconds(b.value("ts").toString());
        return ascending ? x < y : x > y;
    });
    // A missing or zero "count" becomes 1, and anything above maxPerPage is capped.
    const int perPage = std::clamp(request.query.queryItemValue("count").toInt(), 1, maxPerPage);
    const int page = std::max(1, request.query.queryItemValue("page").toInt());
    const int total = int(kept.size());
    // With 250 matches and a count of 100: pages is 3, and page 3 holds matches 200 to 249, with
    // first 201 and last 250. No matches still reports one page.
    const int pages = std::max(1, (total + perPage - 1) / perPage);
    QJsonArray matches;
    // A page past the end comes back empty, with first above last.
    for (int i = (page - 1) * perPage; i < std::min(total, page * perPage); ++i)
        matches.append(kept.at(i));
    const QJsonObject paging{{"count", perPage}, {"total", total}, {"page", page}, {"pages", pages}};
    const QJsonObject pagination{{"total_count", total},
                                 {"page", page},
                                 {"per_page", perPage},
                                 {"page_count", pages},
                                 {"first", 1 + (page - 1) * perPage},
                                 {"last", std::min(total, page * perPage)}};
    return ok({{"query", query},
               {"messages",
                QJsonObject{{"total", total}, {"pagination", pagination}, {"paging", paging}, {"matches", matches}}}});
}

HttpResponse FakeSlack::post(const HttpRequest& request)
{
    // Only POST is taken, and the JSON body is read, not the query.
    if (request.method != "POST")
        return failed("invalid_request");
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    const QString id = body.value("channel").toString();
    const QString text = body.value("text").toString();
    if (text.isEmpty())
        return failed("no_text");
    const auto find = [&id](const QJsonArray& channels) {
        for (const QJsonValue& value : channels) {
            if (value.toObject().value("id").toString() == id)
                return value.toObject();
        }
        return QJsonObject();
    };
    const QJsonObject mine = find(memberChannels);
    // A channel the user is not in is refused as not_in_channel when otherChannels knows it, and
    // as channel_not_found otherwise.
    if (mine.isEmpty())
        return find(otherChannels).isEmpty() ? failed("channel_not_found") : failed("not_in_channel");
    if (mine.value("is_archived").toBool())
        return failed("is_archived");
    // Appending first makes the post's 1-based number the six-digit fraction of its ts, so the
    // first post ends in ".000001".
    posted.append({id, text});
    const QString stamp = QStringLiteral("1772700000.%1").arg(posted.size(), 6, 10, QLatin1Char('0'));
    return ok({{"channel", id},
               {"ts", stamp},
               {"message", QJsonObject{{"text", text}, {"type", "message"}, {"user", me()}, {"ts", stamp}}}});
}

} // namespace ledgerly::test
