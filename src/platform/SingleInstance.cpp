#include "platform/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTimer>
#include <memory>
#include <unistd.h>
#include <utility>

Q_LOGGING_CATEGORY(lcInstance, "ledgerly.instance")

namespace ledgerly {

namespace {

// A request is one line: "open", or "url " followed by the URL.
const QByteArray OpenRequest = QByteArrayLiteral("open");
const QByteArray UrlPrefix = QByteArrayLiteral("url ");

} // namespace

SingleInstance::SingleInstance(QString socketName, QObject* parent)
    : QObject(parent)
    , m_socketName(std::move(socketName))
{}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketPath() const
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder + QLatin1Char('/') + m_socketName + QStringLiteral("-") + QString::number(::getuid()) +
           QStringLiteral(".socket");
}

bool SingleInstance::listen()
{
    // Someone answering on the socket is the running instance. (Listening first would not tell: with
    // user-only access, Qt binds elsewhere and renames over the path.)
    {
        QLocalSocket probe;
        probe.connectToServer(socketPath());
        if (probe.waitForConnected(1000))
            return false;
    }
    // Nobody answers: whatever is there was left by a run that crashed.
    QLocalServer::removeServer(socketPath());
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(socketPath())) {
        qCWarning(lcInstance) << "cannot listen on" << socketPath() << server->errorString();
        return true; // no socket, but nothing else runs either: go on as the only instance
    }
    m_server = server.release();
    m_server->setParent(this);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return true;
}

bool SingleInstance::sendToRunning(const QString& url, int timeoutMs) const
{
    const QByteArray request = url.isEmpty() ? OpenRequest : UrlPrefix + url.toUtf8();
    if (request.size() >= MaxMessageSize || request.contains('\n'))
        return false;
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(request + '\n');
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The running instance answers "ok" once it took the request.
    return socket.waitForReadyRead(timeoutMs) && socket.readLine().trimmed() == "ok";
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A peer that says nothing is not kept waiting on forever.
        QTimer::singleShot(5000, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
        readRequest(socket);
    }
}

void SingleInstance::readRequest(QLocalSocket* socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() >= MaxMessageSize) {
            qCWarning(lcInstance) << "refused an overlong request";
            socket->abort();
        }
        return;
    }
    QByteArray line = socket->readLine(MaxMessageSize);
    if (!line.endsWith('\n')) {
        qCWarning(lcInstance) << "refused an overlong request";
        socket->abort();
        return;
    }
    line.chop(1);
    socket->write("ok\n");
    socket->disconnectFromServer();
    if (line == OpenRequest) {
        deliver(std::nullopt);
    } else if (line.startsWith(UrlPrefix)) {
        deliver(QString::fromUtf8(line.mid(UrlPrefix.size())));
    } else {
        qCWarning(lcInstance) << "ignored a request that is not one";
    }
}

void SingleInstance::deliver(const std::optional<QString>& url)
{
    if (!m_delivering) {
        if (m_held.size() >= MaxHeldRequests) {
            qCWarning(lcInstance) << "dropped a request that came during start-up: too many are waiting";
            return;
        }
        m_held.push_back(url);
        return;
    }
    if (url)
        Q_EMIT urlReceived(*url);
    else
        Q_EMIT activationRequested();
}

void SingleInstance::startDelivering()
{
    m_delivering = true;
    for (const std::optional<QString>& url : std::exchange(m_held, {}))
        deliver(url);
}

} // namespace ledgerly
