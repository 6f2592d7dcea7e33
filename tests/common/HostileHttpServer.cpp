#include "HostileHttpServer.h"

#include <QTcpSocket>
#include <QTimer>
#include <sys/socket.h>

namespace ledgerly::test {

RawAnswer RawAnswer::http(int status, const QByteArray& body, const QByteArray& extraHeaders)
{
    return {"HTTP/1.1 " + QByteArray::number(status) + " Status\r\nContent-Type: application/json\r\n" + extraHeaders +
                "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body,
            Then::Close};
}

HostileHttpServer::HostileHttpServer(QObject* parent)
    : QObject(parent)
{
    m_handler = [](const HttpRequest&) { return RawAnswer::http(404, "{}"); };
    listenOnLoopback(m_server, this, [this](QTcpSocket* socket) { serve(socket); });
}

QUrl HostileHttpServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
}

void HostileHttpServer::serve(QTcpSocket* socket)
{
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        const std::optional<HttpRequest> received = HttpRequest::read(socket);
        if (!received)
            return;
        m_requests.append(*received);
        send(socket, m_handler(*received));
    });
}

void HostileHttpServer::send(QTcpSocket* socket, const RawAnswer& answer)
{
    socket->write(answer.bytes);
    socket->flush();
    switch (answer.then) {
    case RawAnswer::Then::Close:
        if (answer.bytes.isEmpty()) {
            socket->disconnectFromHost();
            break;
        }
        // As a server that breaks off mid-answer does: the bytes sent went out well before the close. Closed at
        // once, a loaded client may meet the close before it read the status line, and take it for no answer.
        socket->waitForBytesWritten(1000);
        QTimer::singleShot(300, socket, [socket] { socket->disconnectFromHost(); });
        break;
    case RawAnswer::Then::Reset: {
        // A linger time of zero turns the close into a reset.
        const auto reset = [socket] {
            const linger immediately{1, 0};
            ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &immediately, sizeof immediately);
            socket->abort();
        };
        if (answer.bytes.isEmpty()) {
            reset();
            break;
        }
        // A reset throws away what the client has not read yet, and nothing on the wire says it has: the bytes
        // get a moment (well within the client's transfer time-out) to be read before the reset.
        socket->waitForBytesWritten(1000);
        QTimer::singleShot(300, socket, reset);
        break;
    }
    case RawAnswer::Then::Stall:
        break;
    case RawAnswer::Then::Trickle: {
        auto* drip = new QTimer(socket);
        connect(drip, &QTimer::timeout, socket, [socket] { socket->write(" "); });
        drip->start(100);
        break;
    }
    }
}

} // namespace ledgerly::test
