#pragma once

#include "FakeHttpServer.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace ledgerly::test {

// A Slack for tests and benchmarks, answering Web API methods under /api/<method> in the shapes of Slack's public
// documentation: every answer an envelope with "ok", a failure HTTP 200 with "ok": false and its "error" (with
// "needed" for missing_scope). search.messages (the user's messages, "from:me" kept strictly between the query's
// "after:" and "before:" dates in UTC, oldest first, pages of "count" with messages.paging), conversations.members,
// users.info, users.conversations, chat.postMessage (a JSON body; unknown, archived and foreign channels refused)
// and chat.getPermalink. Every method needs the bearer token; an answer set by method (a 429) goes first.
class FakeSlack final
{
public:
    explicit FakeSlack(QByteArray token = "token-Slack");

    // The signed-in user.
    static QString me() { return QStringLiteral("U0ME"); }

    // The user's messages, as search.messages matches (see message()).
    QJsonArray messages;
    // The largest page the server hands out, whatever "count" asks (Slack's is 100).
    int maxPerPage = 100;
    // Members by conversation ID, people by user ID.
    QHash<QString, QJsonArray> members;
    QHash<QString, QJsonObject> users;
    // The channels the user belongs to (see channel()), and those Slack knows but the user is not in.
    QJsonArray memberChannels;
    QJsonArray otherChannels;
    // Every token is refused as revoked; or a scope the token lacks for every method.
    bool revoked = false;
    QString missingScope;
    // Whole answers by method, before anything else.
    QHash<QString, HttpResponse> answers;
    // The texts chat.postMessage took, by channel ID, in order.
    QList<QPair<QString, QString>> posted;

    FakeHttpServer& server() { return m_server; }
    // The API's base, what "Slack API URL" names.
    QUrl api() const { return m_server.url(QStringLiteral("/api")); }
    int count(const QString& method) const;

    // A public channel as search.messages describes it, a direct message with user, a group.
    static QJsonObject channel(const QString& id, const QString& name);
    static QJsonObject directMessage(const QString& id, const QString& user);
    static QJsonObject group(const QString& id, const QString& name);
    // One of the user's messages in channel at moment; in a thread when threadTs is given.
    static QJsonObject message(const QJsonObject& channel, const QDateTime& moment, const QString& text,
                               const QString& threadTs = {});
    // A person of users.info.
    static QJsonObject user(const QString& id, const QString& handle, const QString& realName,
                            const QString& displayName);
    // A channel of users.conversations.
    static QJsonObject memberChannel(const QString& id, const QString& name, bool archived = false);
    // Slack's "ts" of moment.
    static QString ts(const QDateTime& moment);

private:
    HttpResponse answer(const HttpRequest& request);
    HttpResponse search(const HttpRequest& request) const;
    HttpResponse post(const HttpRequest& request);

    QByteArray m_token;
    FakeHttpServer m_server;
};

} // namespace ledgerly::test
