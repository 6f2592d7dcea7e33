#pragma once

#include "FakeHttpServer.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>

namespace ledgerly::test {

// A service API on 127.0.0.1 for the pull tests: answers each request through a handler, and can hold the
// answers of chosen requests until the test releases them, so that a test sees which requests were waiting
// for their answers at the same time.
class FakeApiServer final : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;
    using Filter = std::function<bool(const HttpRequest&)>;

    explicit FakeApiServer(QObject* parent = nullptr);

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // Requests that filter accepts wait for releaseHeld(); the others are answered at once.
    void hold(Filter filter) { m_hold = std::move(filter); }
    // Answers every held request and holds no more.
    void releaseHeld();

    QUrl url(const QString& path = {}) const;
    const QList<HttpRequest>& requests() const { return m_requests; }
    int count(const Filter& filter) const;
    int count(const QString& path) const;
    // How many requests that filter accepts are waiting for their answer now, and the most there ever were.
    int waiting(const Filter& filter) const;
    int mostWaiting(const Filter& filter) const;

private:
    struct Exchange
    {
        HttpRequest request;
        QPointer<QTcpSocket> socket;
        bool answered = false;
    };

    void serve(QTcpSocket* socket);
    void answer(qsizetype index);
    void noteWaiting();

    QTcpServer m_server;
    Handler m_handler;
    Filter m_hold;
    QList<HttpRequest> m_requests;
    QList<Exchange> m_exchanges;
    QList<QList<qsizetype>> m_waitingHistory;
};

} // namespace ledgerly::test
