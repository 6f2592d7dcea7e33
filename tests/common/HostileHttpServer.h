#pragma once

#include "FakeHttpServer.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>
#include <functional>

class QTcpSocket;

namespace ledgerly::test {

// What a hostile server does with one request: sends these bytes as they are, then goes on as said.
struct RawAnswer
{
    enum class Then
    {
        Close,   // closes the connection
        Reset,   // resets the connection (RST)
        Stall,   // keeps the connection open and says nothing more
        Trickle, // sends one more byte every 100 ms, forever
    };
    QByteArray bytes;
    Then then = Then::Close;

    // A well-formed answer with a JSON body, extra header lines ("Name: value\r\n") and Content-Length.
    static RawAnswer http(int status, const QByteArray& body, const QByteArray& extraHeaders = {});
};

// A server on 127.0.0.1 that answers at the level of bytes, for what a well-behaved server never sends:
// bodies cut short, resets, stalls, trickles, answers too large or not HTTP at all. Everything else belongs
// to FakeHttpServer.
class HostileHttpServer final : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<RawAnswer(const HttpRequest&)>;

    explicit HostileHttpServer(QObject* parent = nullptr);

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    QUrl url(const QString& path = {}) const;
    const QList<HttpRequest>& requests() const { return m_requests; }

private:
    void serve(QTcpSocket* socket);
    static void send(QTcpSocket* socket, const RawAnswer& answer);

    QTcpServer m_server;
    Handler m_handler;
    QList<HttpRequest> m_requests;
};

} // namespace ledgerly::test
