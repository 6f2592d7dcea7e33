#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>
#include <functional>
#include <optional>

class QTcpSocket;

namespace ledgerly::test {

// One request as the fake server received it.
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
};

// A small HTTP/1.1 server on 127.0.0.1 for tests: every request goes to the handler, whose answer is sent with
// "Connection: close". Requests are recorded in the order they arrived.
class FakeHttpServer final : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    explicit FakeHttpServer(QObject* parent = nullptr);

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // Answers each request this long after it arrived (0: at once).
    void setDelayMs(int delay) { m_delayMs = delay; }

    quint16 port() const { return m_server.serverPort(); }
    // http://127.0.0.1:port + path
    QUrl url(const QString& path = {}) const;
    const QList<HttpRequest>& requests() const { return m_requests; }
    int count(const QString& path) const;
    // The most requests that were waiting for their answer at the same time.
    int maxConcurrent() const { return m_maxConcurrent; }

Q_SIGNALS:
    // Fires when a request has been read, before it is answered.
    void requestReceived(const ledgerly::test::HttpRequest& request);

private:
    void serve(class QTcpSocket* socket);

    QTcpServer m_server;
    Handler m_handler;
    QList<HttpRequest> m_requests;
    int m_delayMs = 0;
    int m_open = 0;
    int m_maxConcurrent = 0;
};

} // namespace ledgerly::test
