#include "FakeHttpServer.h"

#include <QTcpSocket>
#include <QTimer>

namespace ledgerly::test {

QUrlQuery HttpRequest::form() const
{
    QByteArray decoded = body;
    decoded.replace('+', ' ');
    return QUrlQuery(QString::fromUtf8(decoded));
}

std::optional<HttpRequest> HttpRequest::read(QTcpSocket* socket)
{
    if (socket->property("read").toBool())
        return std::nullopt;
    const QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return std::nullopt;
    HttpRequest request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    const QUrl target(QString::fromLatin1(requestLine.value(1)));
    request.path = target.path();
    request.query = QUrlQuery(target);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    const qsizetype length = request.headers.value("content-length").toLongLong();
    if (buffer.size() - headerEnd - 4 < length)
        return std::nullopt;
    request.body = buffer.mid(headerEnd + 4, length);
    socket->setProperty("read", true);
    return request;
}

HttpResponse HttpResponse::json(int status, const QByteArray& body)
{
    return {status, {{"Content-Type", "application/json"}}, body};
}

HttpResponse HttpResponse::redirect(const QUrl& location, int status)
{
    return {status, {{"Location", location.toEncoded()}}, {}};
}

HttpResponse HttpResponse::text(int status, const QByteArray& body)
{
    return {status, {{"Content-Type", "text/plain"}}, body};
}

FakeHttpServer::FakeHttpServer(QObject* parent)
    : QObject(parent)
{
    m_handler = [](const HttpRequest&) { return HttpResponse::text(404, "not found"); };
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection())
            serve(socket);
    });
    const bool listening = m_server.listen(QHostAddress::LocalHost, 0);
    Q_ASSERT(listening);
    Q_UNUSED(listening);
}

QUrl FakeHttpServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

int FakeHttpServer::count(const QString& path) const
{
    return int(std::count_if(m_requests.begin(), m_requests.end(),
                             [&path](const HttpRequest& request) { return request.path == path; }));
}

void FakeHttpServer::serve(QTcpSocket* socket)
{
    socket->setParent(this);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        const std::optional<HttpRequest> received = HttpRequest::read(socket);
        if (!received)
            return;
        const HttpRequest& request = *received;
        m_requests.append(request);
        m_maxConcurrent = std::max(m_maxConcurrent, ++m_open);
        Q_EMIT requestReceived(request);

        const auto answer = [this, socket, request] {
            --m_open;
            const HttpResponse response = m_handler(request);
            QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Fake\r\n";
            for (const auto& [name, value] : response.headers)
                out += name + ": " + value + "\r\n";
            out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\nConnection: close\r\n\r\n";
            out += response.body;
            socket->write(out);
            socket->disconnectFromHost();
        };
        if (m_delayMs > 0)
            QTimer::singleShot(m_delayMs, socket, answer);
        else
            answer();
    });
}

} // namespace ledgerly::test
