#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>
#include <functional>
#include <optional>

class QTcpSocket;

namespace ledgerly::test {

// One request as a fake server received it.
struct HttpRequest
{
    QByteArray method;
    QString path;
    QUrlQuery query;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    // The body read as an application/x-www-form-urlencoded form.
    QUrlQuery form() const;

    // Takes what socket has sent; gives the request once it is complete (headers and body), once per connection.
    static std::optional<HttpRequest> read(QTcpSocket* socket);
};

struct HttpResponse
{
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    static HttpResponse json(int status, const QByteArray& body);
    static HttpResponse redirect(const QUrl& location, int status = 302);
    static HttpResponse text(int status, const QByteArray& body = {});

    // The answer as sent: status line, headers, Content-Length, "Connection: close", body.
    QByteArray toBytes() const;
};

// Response headers, as a test's table of cases lists them.
using Headers = QList<QPair<QByteArray, QByteArray>>;

// Listens on 127.0.0.1 (a port of its own) and hands each new connection, owned by owner and deleted once
// closed, to serve. What every fake server here shares.
void listenOnLoopback(QTcpServer& server, QObject* owner, std::function<void(QTcpSocket*)> serve);

// A service on 127.0.0.1 for tests and benchmarks: every request goes to the handler, whose answer is sent
// with "Connection: close", at once, after a delay, or when the test releases it. Requests are recorded in
// the order they arrived, so a test sees which of them were waiting for their answers at the same time.
class FakeHttpServer final : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;
    using Filter = std::function<bool(const HttpRequest&)>;

    explicit FakeHttpServer(QObject* parent = nullptr);

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // Answers each request this long after it arrived (0: at once).
    void setDelayMs(int delay) { m_delayMs = delay; }
    // Requests that filter accepts wait for releaseHeld(); the others are answered as usual.
    void hold(Filter filter) { m_hold = std::move(filter); }
    // Answers every request still waiting and holds no more.
    void releaseHeld();

    quint16 port() const { return m_server.serverPort(); }
    // http://127.0.0.1:port + path
    QUrl url(const QString& path = {}) const;
    const QList<HttpRequest>& requests() const { return m_requests; }
    int count(const QString& path) const;
    int count(const Filter& filter) const;
    // The most requests that were waiting for their answer at the same time.
    int maxConcurrent() const;
    // How many requests that filter accepts are waiting for their answer now, and the most there ever were.
    int waiting(const Filter& filter) const;
    int mostWaiting(const Filter& filter) const;

Q_SIGNALS:
    // Fires when a request has been read, before it is answered.
    void requestReceived(const ledgerly::test::HttpRequest& request);

private:
    struct Exchange
    {
        QPointer<QTcpSocket> socket;
        bool answered = false;
    };

    void serve(QTcpSocket* socket);
    void answer(qsizetype index);

    QTcpServer m_server;
    Handler m_handler;
    Filter m_hold;
    int m_delayMs = 0;
    QList<HttpRequest> m_requests;
    QList<Exchange> m_exchanges; // beside m_requests, index for index
    // For each request as it arrived: the indexes of every request waiting then, itself included.
    QList<QList<qsizetype>> m_waitingHistory;
};

} // namespace ledgerly::test

// Answers go into tests' tables of cases.
Q_DECLARE_METATYPE(ledgerly::test::HttpResponse)
