#include "platform/oauth2/LoopbackRedirectServer.h"

#include <QCoreApplication>
#include <QTcpSocket>
#include <QTimer>

namespace ledgerly {

namespace {

constexpr qsizetype MaxRequestBytes = 16 * 1024;
constexpr int SocketTimeoutMs = 10'000;
constexpr int MaxConnections = 8;

QByteArray httpAnswer(const QByteArray& status, const QByteArray& html)
{
    return "HTTP/1.1 " + status +
           "\r\n"
           "Content-Type: text/html; charset=utf-8\r\n"
           "Cache-Control: no-store\r\n"
           "Referrer-Policy: no-referrer\r\n"
           "Connection: close\r\n"
           "Content-Length: " +
           QByteArray::number(html.size()) + "\r\n\r\n" + html;
}

QByteArray returnPage(const QString& service)
{
    const QString title = QCoreApplication::translate("OAuth2", "Return to Ledgerly");
    const QString text = QCoreApplication::translate(
                             "OAuth2", "Ledgerly has received the answer from %1. You can close this tab and return "
                                       "to Ledgerly.")
                             .arg(service.toHtmlEscaped());
    return QStringLiteral("<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>%1</title></head>"
                          "<body style=\"font-family:sans-serif;margin:3em\"><h1>%1</h1><p>%2</p></body></html>")
        .arg(title.toHtmlEscaped(), text)
        .toUtf8();
}

} // namespace

LoopbackRedirectServer::LoopbackRedirectServer(QString service, QObject* parent)
    : QObject(parent)
    , m_service(std::move(service))
{
    m_server.setMaxPendingConnections(MaxConnections);
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackRedirectServer::acceptConnections);
}

bool LoopbackRedirectServer::listen(const QString& path)
{
    m_path = path.isEmpty() ? QStringLiteral("/") : path;
    m_done = false;
    return m_server.listen(QHostAddress::LocalHost, 0);
}

quint16 LoopbackRedirectServer::port() const
{
    return m_server.serverPort();
}

void LoopbackRedirectServer::close()
{
    m_server.close();
}

void LoopbackRedirectServer::acceptConnections()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        serve(socket);
    }
}

void LoopbackRedirectServer::serve(QTcpSocket* socket)
{
    auto* timeout = new QTimer(socket);
    timeout->setSingleShot(true);
    connect(timeout, &QTimer::timeout, socket, &QTcpSocket::abort);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::errorOccurred, socket, &QObject::deleteLater);
    timeout->start(SocketTimeoutMs);

    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        if (socket->property("answered").toBool()) {
            socket->readAll();
            return;
        }
        QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
        if (buffer.size() > MaxRequestBytes) {
            socket->abort();
            return;
        }
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            socket->setProperty("buffer", buffer);
            return;
        }
        socket->setProperty("answered", true);
        const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
        const bool isGet = requestLine.size() == 3 && requestLine[0] == "GET" && requestLine[1].startsWith('/');
        QUrl url;
        if (isGet) {
            url = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()) + QString::fromLatin1(requestLine[1]),
                       QUrl::StrictMode);
        }
        if (!m_done && url.isValid() && url.path() == m_path) {
            m_done = true;
            socket->write(httpAnswer("200 OK", returnPage(m_service)));
            socket->disconnectFromHost();
            m_server.close();
            Q_EMIT redirectReceived(url);
            return;
        }
        socket->write(httpAnswer("404 Not Found", QByteArrayLiteral("<!DOCTYPE html><title>Not found</title>")));
        socket->disconnectFromHost();
    });
}

} // namespace ledgerly
