#pragma once

#include "FakeHttpServer.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QTimeZone>

namespace ledgerly::test {

// A Zoom for tests, answering REST API v2 requests under /v2 in the shapes of Zoom's public documentation:
// GET /users/me/meetings with type=previous_meetings, the meetings that started between "from" and "to" (dates
// of the user's zone, both included), oldest first, in pages of "page_size" (at most maxPageSize) linked by
// next_page_token ("" on the last page). Every request needs the bearer token; an answer set by path (a 429) goes
// before anything else.
class FakeZoom final
{
public:
    explicit FakeZoom(QByteArray token = "token-Zoom");

    // The user's meetings, as Zoom writes them (see meeting()).
    QJsonArray meetings;
    // The largest page the server hands out, whatever page_size asks (Zoom's is 300).
    int maxPageSize = 300;
    // The zone of the user's Zoom profile, in which "from" and "to" are read.
    QTimeZone userZone = QTimeZone::utc();
    // Whole answers by path under /v2, before anything else.
    QHash<QString, HttpResponse> answers;

    FakeHttpServer& server() { return m_server; }
    // What "Zoom API URL" names: http://127.0.0.1:port/v2
    QUrl url() const { return m_server.url(QStringLiteral("/v2")); }
    // How many pages of meetings were asked for.
    int pagesAsked() const;

    // A meeting of the documented shape that started at start and was scheduled for minutes.
    static QJsonObject meeting(qint64 id, const QString& topic, const QDateTime& start, int minutes);

private:
    HttpResponse answer(const HttpRequest& request) const;
    HttpResponse meetingsPage(const HttpRequest& request) const;

    QByteArray m_token;
    FakeHttpServer m_server;
};

} // namespace ledgerly::test
