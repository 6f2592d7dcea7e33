#pragma once

#include "FakeHttpServer.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QTimeZone>

namespace ledgerly::test {

// Jira Cloud for tests and benchmarks, in the shapes of Atlassian's public documentation, as api.atlassian.com
// answers a client signed in with OAuth 2.0 (3LO): GET /oauth/token/accessible-resources (the sites granted), and
// under /ex/jira/{cloud ID}/rest/api/3/: myself (the account and its time zone), search/jql (JQL read in the
// user's zone: the window's quoted minutes, creator, status changes by the user and updated; pages of at most
// maxPerPage issues by nextPageToken and isLast, each issue with its summary, created, creator, at most
// embeddedLimit comments and, with expand=changelog, at most embeddedLimit change sets, and their totals),
// issue/{id}/changelog and issue/{id}/comment (startAt and maxResults paging). Every request needs the bearer
// token; an answer set by path (a 404, a 429) goes before anything else.
class FakeJira final
{
public:
    explicit FakeJira(QByteArray token = "token-Jira");

    // One site the user granted, with what Jira holds there.
    struct Site
    {
        QString id;
        QString name;
        QString accountId;
        // The user's zone in their Jira profile; empty: the profile hides it (no timeZone in myself).
        QString timeZone;
        // Whole issues: every comment and change set (see issue(), comment() and move()).
        QJsonArray issues;
    };
    QList<Site> sites;
    // The largest search page, and how many comments and change sets a search hands out with each issue.
    int maxPerPage = 100;
    int embeddedLimit = 100;
    // Whole answers by path below the server's root ("oauth/token/accessible-resources",
    // "ex/jira/<id>/rest/api/3/search/jql", ...), before anything else.
    QHash<QString, HttpResponse> answers;

    FakeHttpServer& server() { return m_server; }
    QUrl url() const { return m_server.url(); }
    // How many requests went to path below the server's root.
    int count(const QString& path) const;
    // The API path of path on the site cloudId.
    static QString sitePath(const QString& cloudId, const QString& path);

    // An issue created at moment by account, written in zone as Jira writes its moments.
    static QJsonObject issue(const QString& id, const QString& key, const QString& summary, const QString& account,
                             const QDateTime& moment, const QTimeZone& zone);
    // A comment by account on issue, and a status change from one status to another.
    static void comment(QJsonObject& issue, const QString& account, const QDateTime& moment, const QTimeZone& zone);
    static void move(QJsonObject& issue, const QString& account, const QString& from, const QString& to,
                     const QDateTime& moment, const QTimeZone& zone);
    // moment in zone as Jira writes it: "2026-03-05T14:07:31.000+1100".
    static QString written(const QDateTime& moment, const QTimeZone& zone);

private:
    HttpResponse answer(const HttpRequest& request) const;
    HttpResponse search(const Site& site, const HttpRequest& request) const;
    HttpResponse issueList(const Site& site, const QString& issueId, const QString& list,
                           const HttpRequest& request) const;

    QByteArray m_token;
    FakeHttpServer m_server;
};

} // namespace ledgerly::test
