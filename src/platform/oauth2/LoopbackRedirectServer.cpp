#include "platform/oauth2/LoopbackRedirectServer.h"

#include "platform/oauth2/OAuth2Log.h"

#include <QCoreApplication>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

namespace ledgerly {

namespace {

constexpr qsizetype MaxRequestBytes = 16 * 1024;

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

// A small page for the browser: a title and one paragraph, both plain text.
QByteArray page(const QString& title, const QString& text)
{
    return QStringLiteral("<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>%1</title></head>"
                          "<body style=\"font-family:sans-serif;margin:3em\"><h1>%1</h1><p>%2</p></body></html>")
        .arg(title.toHtmlEscaped(), text.toHtmlEscaped())
        .toUtf8();
}

QByteArray returnPage(const QString& service)
{
    const QString title = QCoreApplication::translate("OAuth2", "Return to Ledgerly");
    const QString text = QCoreApplication::translate(
                             "OAuth2", "Ledgerly has received the answer from %1. You can close this tab and return "
                                       "to Ledgerly.")
                             .arg(service);
    return page(title, text);
}

// The service's answer was a refusal (the user cancelled, or the service would not sign in): the browser
// says so, and sends the user back to Ledgerly, which tells why.
QByteArray cancelledPage(const QString& service)
{
    const QString title = QCoreApplication::translate("OAuth2", "Sign-in cancelled");
    const QString text = QCoreApplication::translate(
                             "OAuth2", "The sign-in to %1 was cancelled or did not succeed. You can close this tab and "
                                       "return to Ledgerly.")
                             .arg(service);
    return page(title, text);
}

QByteArray notThisSignInPage()
{
    const QString title = QCoreApplication::translate("OAuth2", "Not Ledgerly's sign-in");
    const QString text = QCoreApplication::translate(
        "OAuth2", "This address does not carry the answer to the sign-in that Ledgerly is waiting for.");
    return page(title, text);
}

bool constantTimeEquals(const QString& a, const QString& b)
{
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    if (x.size() != y.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < x.size(); ++i)
        difference |= static_cast<unsigned char>(x[i] ^ y[i]);
    return difference == 0;
}

} // namespace

bool LoopbackRedirectServer::carriesState(const QUrl& url, const QString& state)
{
    const QStringList states = QUrlQuery(url).allQueryItemValues(QStringLiteral("state"), QUrl::FullyDecoded);
    return !state.isEmpty() && states.size() == 1 && constantTimeEquals(states.first(), state);
}

LoopbackRedirectServer::LoopbackRedirectServer(QString service, QObject* parent)
    : QObject(parent)
    , m_service(std::move(service))
{
    m_server.setMaxPendingConnections(MaxConnections);
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackRedirectServer::acceptConnections);
}

bool LoopbackRedirectServer::listen(const QString& path, const QString& state, quint16 port)
{
    m_path = path.isEmpty() ? QStringLiteral("/") : path;
    m_state = state;
    m_done = false;
    return m_server.listen(QHostAddress::LocalHost, port);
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
        m_open.removeAll(nullptr);
        // Full: the oldest goes, so that connections left open by another process cannot lock the browser out.
        while (m_open.size() >= MaxConnections) {
            if (const QPointer<QTcpSocket> oldest = m_open.takeFirst())
                oldest->abort();
        }
        m_open.append(socket);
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
    timeout->start(m_readTimeoutMs);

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
        if (buffer.indexOf("\r\n\r\n") < 0) {
            socket->setProperty("buffer", buffer);
            return;
        }
        socket->setProperty("answered", true);
        socket->setProperty("buffer", QVariant());
        m_open.removeAll(socket);
        answer(socket, buffer);
    });
}

void LoopbackRedirectServer::answer(QTcpSocket* socket, const QByteArray& request)
{
    const QList<QByteArray> requestLine = request.left(request.indexOf("\r\n")).split(' ');
    const bool isGet = requestLine.size() == 3 && requestLine[0] == "GET" && requestLine[1].startsWith('/');
    QUrl url;
    if (isGet)
        url = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()) + QString::fromLatin1(requestLine[1]),
                   QUrl::StrictMode);
    if (m_done || !url.isValid() || url.path() != m_path) {
        socket->write(httpAnswer("404 Not Found", QByteArrayLiteral("<!DOCTYPE html><title>Not found</title>")));
        socket->disconnectFromHost();
        return;
    }
    if (!carriesState(url, m_state)) {
        // Not the browser coming back from this sign-in: the sign-in goes on waiting.
        qCInfo(lcOAuth2).noquote() << m_service + QStringLiteral(": ignored a request to the loopback listener "
                                                                 "without this sign-in's state");
        socket->write(httpAnswer("400 Bad Request", notThisSignInPage()));
        socket->disconnectFromHost();
        return;
    }
    m_done = true;
    const bool refused = QUrlQuery(url).hasQueryItem(QStringLiteral("error"));
    socket->write(httpAnswer("200 OK", refused ? cancelledPage(m_service) : returnPage(m_service)));
    // The listener may be deleted as soon as the redirect is reported: the page goes out now.
    socket->flush();
    socket->disconnectFromHost();
    m_server.close();
    Q_EMIT redirectReceived(url);
}

} // namespace ledgerly
