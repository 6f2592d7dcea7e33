#pragma once

#include "FakeHttpServer.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace ledgerly::test {

// A GitLab for tests and benchmarks, answering REST API v4 requests under /api/v4 in the shapes of GitLab's
// public documentation: GET /events (the signed-in user's events, newest first, kept strictly between the
// "after" and "before" dates in the server's zone, UTC; pages of "per_page" with X-Page, X-Per-Page,
// X-Next-Page, X-Prev-Page, X-Total, X-Total-Pages and Link, an ETag and 304 to a matching If-None-Match),
// projects, commits, merge requests and issues by path. Every request needs the bearer token; an answer set by
// path (a 404, a 429, a proxy's web page) goes before anything else.
class FakeGitlab final
{
public:
    explicit FakeGitlab(QByteArray token = "token-GitLab");

    // The events, in any order, as GitLab writes them (see event() and the helpers below).
    QJsonArray events;
    // The largest page the server hands out, whatever per_page asks (GitLab's is 100).
    int maxPerPage = 100;
    // An older server: no approvals, and no X-Total, X-Total-Pages nor Link, only X-Next-Page.
    bool older = false;
    // Bodies by path under /api/v4 ("projects/7", "projects/7/repository/commits/<sha>", ...).
    QHash<QString, QJsonObject> resources;
    // Whole answers by path under /api/v4, before anything else ("events" for every page of events).
    QHash<QString, HttpResponse> answers;

    FakeHttpServer& server() { return m_server; }
    // The server's own address (http://127.0.0.1:port), what "GitLab Server URL" names.
    QUrl url() const { return m_server.url(); }
    // How many requests went to path under /api/v4 ("events" counts every page).
    int count(const QString& path) const;

    // An event of the documented shape at moment (written as GitLab does: UTC with milliseconds).
    static QJsonObject event(qint64 id, qint64 project, const QString& actionName, const QDateTime& moment);
    static QJsonObject mergeRequestEvent(qint64 id, qint64 project, const QString& actionName, qint64 mergeRequest,
                                         qint64 iid, const QString& title, const QDateTime& moment);
    static QJsonObject issueEvent(qint64 id, qint64 project, const QString& actionName, qint64 issue, qint64 iid,
                                  const QString& title, const QDateTime& moment);
    // A comment on merge request mergeRequest (its id) number iid; title null where the server leaves it out.
    static QJsonObject commentEvent(qint64 id, qint64 project, qint64 mergeRequest, qint64 iid, const QJsonValue& title,
                                    const QDateTime& moment);
    static QJsonObject pushEvent(qint64 id, qint64 project, const QString& branch, const QString& sha,
                                 const QString& commitTitle, const QDateTime& moment);
    static QJsonObject project(qint64 id, const QString& path, const QString& defaultBranch);
    static QJsonObject commit(const QString& sha, const QString& title, int parents);
    static QString commitPath(qint64 project, const QString& sha);

private:
    HttpResponse answer(const HttpRequest& request) const;
    HttpResponse eventsPage(const HttpRequest& request) const;

    QByteArray m_token;
    FakeHttpServer m_server;
};

} // namespace ledgerly::test
