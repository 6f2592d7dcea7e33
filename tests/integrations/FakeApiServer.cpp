#include "FakeApiServer.h"

namespace ledgerly::test {

FakeApiServer::FakeApiServer(QObject* parent)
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

QUrl FakeApiServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
}

int FakeApiServer::count(const Filter& filter) const
{
    return int(std::count_if(m_requests.begin(), m_requests.end(), filter));
}

int FakeApiServer::count(const QString& path) const
{
    return count([&path](const HttpRequest& request) { return request.path == path; });
}

int FakeApiServer::waiting(const Filter& filter) const
{
    return int(std::count_if(m_exchanges.begin(), m_exchanges.end(), [&filter](const Exchange& exchange) {
        return !exchange.answered && filter(exchange.request);
    }));
}

int FakeApiServer::mostWaiting(const Filter& filter) const
{
    int most = 0;
    for (const QList<qsizetype>& moment : m_waitingHistory) {
        const int now = int(std::count_if(moment.begin(), moment.end(), [this, &filter](qsizetype index) {
            return filter(m_exchanges.at(index).request);
        }));
        most = std::max(most, now);
    }
    return most;
}

void FakeApiServer::releaseHeld()
{
    m_hold = nullptr;
    for (qsizetype index = 0; index < m_exchanges.size(); ++index) {
        if (!m_exchanges.at(index).answered)
            answer(index);
    }
}

void FakeApiServer::noteWaiting()
{
    QList<qsizetype> moment;
    for (qsizetype index = 0; index < m_exchanges.size(); ++index) {
        if (!m_exchanges.at(index).answered)
            moment.append(index);
    }
    m_waitingHistory.append(moment);
}

void FakeApiServer::serve(QTcpSocket* socket)
{
    socket->setParent(this);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        const std::optional<HttpRequest> received = HttpRequest::read(socket);
        if (!received)
            return;
        const HttpRequest& request = *received;
        m_requests.append(request);
        m_exchanges.append(Exchange{request, socket, false});
        noteWaiting();
        if (!m_hold || !m_hold(request))
            answer(m_exchanges.size() - 1);
    });
}

void FakeApiServer::answer(qsizetype index)
{
    Exchange& exchange = m_exchanges[index];
    exchange.answered = true;
    if (!exchange.socket)
        return;
    const HttpResponse response = m_handler(exchange.request);
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Fake\r\n";
    for (const auto& [name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\nConnection: close\r\n\r\n";
    out += response.body;
    exchange.socket->write(out);
    exchange.socket->disconnectFromHost();
}

} // namespace ledgerly::test
