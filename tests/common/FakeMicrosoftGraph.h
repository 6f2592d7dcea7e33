#pragma once

#include "FakeHttpServer.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace ledgerly::test {

// Microsoft Graph for tests, answering under /v1.0 in the shapes of its public documentation:
// GET /me/calendarView?startDateTime&endDateTime, the events that overlap the window, by start, in pages of
// $top (at most maxPageSize) linked by @odata.nextLink (an absolute address with $skip). Moments are written as
// Graph does: a local date-time with seven digits of fractions and a zone, UTC when the request says
// Prefer: outlook.timezone="UTC", the user's mailbox zone (a Windows name) otherwise. Every request needs the
// bearer token; an answer set by path (a 429, a 503) goes before anything else.
class FakeMicrosoftGraph final
{
public:
    explicit FakeMicrosoftGraph(QByteArray token = "token-Microsoft 365");

    // The events of the calendar, as Graph writes them in UTC (see event()).
    QJsonArray events;
    int maxPageSize = 1000;
    // Whole answers by path under /v1.0, before anything else.
    QHash<QString, HttpResponse> answers;

    FakeHttpServer& server() { return m_server; }
    // What "Microsoft 365 API URL" names: http://127.0.0.1:port/v1.0
    QUrl url() const { return m_server.url(QStringLiteral("/v1.0")); }
    // How many pages of the calendar view were asked for, and how many without Prefer: outlook.timezone.
    int pagesAsked() const;
    int pagesAskedWithoutUtc() const;

    // An event of the documented shape from start to end, organised by the user or answered with response.
    static QJsonObject event(const QString& id, const QString& subject, const QDateTime& start, const QDateTime& end,
                             const QString& response = QStringLiteral("organizer"));

private:
    HttpResponse answer(const HttpRequest& request) const;
    HttpResponse calendarView(const HttpRequest& request) const;

    QByteArray m_token;
    FakeHttpServer m_server;
};

} // namespace ledgerly::test
