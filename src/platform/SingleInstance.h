#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace ledgerly {

// One Ledgerly per user session. The first process listens on a user-only local socket in the runtime
// folder; a later `ledgerly [URL]` hands its request to it and exits.
class SingleInstance final : public QObject
{
    Q_OBJECT
public:
    // Requests longer than this are refused: a URL of the ledgerly: scheme is a few hundred bytes.
    static constexpr qsizetype MaxMessageSize = 64 * 1024;

    explicit SingleInstance(QString socketName = QStringLiteral("ledgerly"), QObject* parent = nullptr);
    ~SingleInstance() override;

    // Tries to become the running instance. False when another live process already is.
    bool listen();

    // Hands a request to the running instance: an empty url asks it to open its popover. False when no
    // instance answers within timeoutMs, or the request is too long.
    bool sendToRunning(const QString& url, int timeoutMs = 3000) const;

    // The socket's path: in $XDG_RUNTIME_DIR, which only the user can enter.
    QString socketPath() const;

Q_SIGNALS:
    // Fires on the running instance when another process asked it to open its popover.
    void activationRequested();
    // Fires on the running instance when another process handed it a URL.
    void urlReceived(const QString& url);

private:
    void acceptConnections();
    void readRequest(QLocalSocket* socket);

    QString m_socketName;
    QLocalServer* m_server = nullptr;
};

} // namespace ledgerly
