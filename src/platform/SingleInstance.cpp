#include "platform/SingleInstance.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <memory>
#include <sys/stat.h>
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

Result<QString> SingleInstance::runtimeFolder()
{
    // Qt checks $XDG_RUNTIME_DIR, or makes /tmp/runtime-USER with mode 0700 when it is unset; it answers
    // nothing when the folder it finds belongs to someone else. There is no other place to go: a fixed name in
    // /tmp could be taken first by another user, who would then get every ledgerly: URL.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    const auto refused = [&folder](const QString& why) {
        return Error(QStringLiteral("Ledgerly.SingleInstance"), 1,
                     QStringLiteral("Ledgerly cannot start: its runtime folder %1 %2. Set XDG_RUNTIME_DIR to a "
                                    "folder only you can use.")
                         .arg(folder.isEmpty() ? QStringLiteral("(none)") : folder, why));
    };
    if (folder.isEmpty())
        return refused(QStringLiteral("is missing or belongs to another user"));
    struct stat info = {};
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return refused(QStringLiteral("is not a folder"));
    if (info.st_uid != ::getuid())
        return refused(QStringLiteral("belongs to another user"));
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return refused(QStringLiteral("may be entered by other users"));
    return folder;
}

QString SingleInstance::socketPath() const
{
    const Result<QString> folder = runtimeFolder();
    return folder.isSuccess() ? socketPathIn(folder.value()) : QString();
}

QString SingleInstance::socketPathIn(const QString& folder) const
{
    return folder + QLatin1Char('/') + m_socketName + QStringLiteral("-") + QString::number(::getuid()) +
           QStringLiteral(".socket");
}

Result<SingleInstance::Role> SingleInstance::listen()
{
    const Result<QString> folder = runtimeFolder();
    if (folder.isFailure())
        return folder.error();
    // Whoever holds the lock is the running instance, or is becoming it; a lock left by a process that
    // died is taken over.
    // The folder is checked once; everything below lives in it.
    const QString path = socketPathIn(folder.value());
    auto lock = std::make_unique<QLockFile>(path + QStringLiteral(".lock"));
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        if (lock->error() == QLockFile::LockFailedError)
            return Role::AnotherRuns;
        return Error(QStringLiteral("Ledgerly.SingleInstance"), 2,
                     QStringLiteral("Ledgerly cannot start: it cannot make its lock file in %1.").arg(folder.value()));
    }
    // With the lock, whatever is at the socket's path was left by a run that crashed.
    QLocalServer::removeServer(path);
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        return Error(
            QStringLiteral("Ledgerly.SingleInstance"), 3,
            QStringLiteral("Ledgerly cannot start: it cannot listen on %1: %2").arg(path, server->errorString()));
    }
    m_lock = std::move(lock);
    m_server = server.release();
    m_server->setParent(this);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return Role::First;
}

bool SingleInstance::sendToRunning(const QString& url, int timeoutMs) const
{
    const QByteArray request = url.isEmpty() ? OpenRequest : UrlPrefix + url.toUtf8();
    if (request.size() >= MaxMessageSize || request.contains('\n'))
        return false;
    const QString path = socketPath();
    if (path.isEmpty())
        return false;
    // The running instance may hold the lock but not listen yet: it is starting. Ask again until it does.
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(path);
        if (socket.waitForConnected(int(deadline.remainingTime())))
            break;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    socket.write(request + '\n');
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return false;
    // The running instance answers "ok" once it took the request.
    return socket.waitForReadyRead(int(deadline.remainingTime())) && socket.readLine().trimmed() == "ok";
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
