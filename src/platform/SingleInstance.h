#pragma once

#include <QObject>
#include <QString>
#include <cstddef>
#include <optional>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace ledgerly {

// One Ledgerly per user session. The first process listens on a user-only local socket in the runtime
// folder; a later `ledgerly [URL]` hands its request to it and exits.
//
// A request is acknowledged as soon as it is read, but its signal waits until startDelivering(): what
// arrives while the application is still being set up is kept, in order, and handed over then.
class SingleInstance final : public QObject
{
    Q_OBJECT
public:
    // Requests longer than this are refused: a URL of the ledgerly: scheme is a few hundred bytes.
    static constexpr qsizetype MaxMessageSize = 64 * 1024;
    // Requests kept before startDelivering(); later ones are dropped.
    static constexpr std::size_t MaxHeldRequests = 64;

    explicit SingleInstance(QString socketName = QStringLiteral("ledgerly"), QObject* parent = nullptr);
    ~SingleInstance() override;

    // Tries to become the running instance. False when another live process already is.
    bool listen();

    // Hands a request to the running instance: an empty url asks it to open its popover. False when no
    // instance answers within timeoutMs, or the request is too long.
    bool sendToRunning(const QString& url, int timeoutMs = 3000) const;

    // The socket's path: in $XDG_RUNTIME_DIR, which only the user can enter.
    QString socketPath() const;

    // The application can take requests: emits the kept ones, in the order they came, and every later one as
    // it comes.
    void startDelivering();

Q_SIGNALS:
    // Fires on the running instance when another process asked it to open its popover.
    void activationRequested();
    // Fires on the running instance when another process handed it a URL.
    void urlReceived(const QString& url);

private:
    void acceptConnections();
    void readRequest(QLocalSocket* socket);
    // Nothing asks for activation.
    void deliver(const std::optional<QString>& url);

    QString m_socketName;
    QLocalServer* m_server = nullptr;
    bool m_delivering = false;
    std::vector<std::optional<QString>> m_held;
};

} // namespace ledgerly
