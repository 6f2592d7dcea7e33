#include "FakeHttpServer.h"

#include <QTcpSocket>
#include <QTimer>
#include <algorithm>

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

QByteArray HttpResponse::toBytes() const
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + " Fake\r\n";
    for (const auto& [name, value] : headers)
        out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    return out + body;
}

void listenOnLoopback(QTcpServer& server, QObject* owner, std::function<void(QTcpSocket*)> serve)
{
    QObject::connect(&server, &QTcpServer::newConnection, owner, [&server, owner, serve = std::move(serve)] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            socket->setParent(owner);
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            serve(socket);
        }
    });
    const bool listening = server.listen(QHostAddress::LocalHost, 0);
    Q_ASSERT(listening);
    Q_UNUSED(listening);
}

FakeHttpServer::FakeHttpServer(QObject* parent)
    : QObject(parent)
{
    m_handler = [](const HttpRequest&) { return HttpResponse::text(404, "not found"); };
    listenOnLoopback(m_server, this, [this](QTcpSocket* socket) { serve(socket); });
}

QUrl FakeHttpServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

int FakeHttpServer::count(const QString& path) const
{
    return count([&path](const HttpRequest& request) { return request.path == path; });
}

int FakeHttpServer::count(const Filter& filter) const
{
    return int(std::count_if(m_requests.begin(), m_requests.end(), filter));
}

int FakeHttpServer::maxConcurrent() const
{
    return mostWaiting([](const HttpRequest&) { return true; });
}

int FakeHttpServer::waiting(const Filter& filter) const
{
    int now = 0;
    for (qsizetype index = 0; index < m_exchanges.size(); ++index)
        now += !m_exchanges.at(index).answered && filter(m_requests.at(index));
    return now;
}

int FakeHttpServer::mostWaiting(const Filter& filter) const
{
    qsizetype most = 0;
    for (const QList<qsizetype>& moment : m_waitingHistory)
        most = std::max(most, std::count_if(moment.begin(), moment.end(),
                                            [this, &filter](qsizetype index) { return filter(m_requests.at(index)); }));
    return int(most);
}

void FakeHttpServer::releaseHeld()
{
    m_hold = nullptr;
    for (qsizetype index = 0; index < m_exchanges.size(); ++index)
        answer(index);
}

void FakeHttpServer::serve(QTcpSocket* socket)
{
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        const std::optional<HttpRequest> received = HttpRequest::read(socket);
        if (!received)
            return;
        const qsizetype index = m_requests.size();
        m_requests.append(*received);
        m_exchanges.append(Exchange{socket, false});
        QList<qsizetype> moment;
        for (qsizetype other = 0; other <= index; ++other) {
            if (!m_exchanges.at(other).answered)
                moment.append(other);
        }
        m_waitingHistory.append(moment);
        Q_EMIT requestReceived(*received);

        if (m_hold && m_hold(*received))
            return;
        if (m_delayMs > 0)
            QTimer::singleShot(m_delayMs, socket, [this, index] { answer(index); });
        else
            answer(index);
    });
}

void FakeHttpServer::answer(qsizetype index)
{
    Exchange& exchange = m_exchanges[index];
    if (exchange.answered)
        return;
    exchange.answered = true;
    if (!exchange.socket)
        return;
    exchange.socket->write(m_handler(m_requests.at(index)).toBytes());
    exchange.socket->disconnectFromHost();
}

} // namespace ledgerly::test
