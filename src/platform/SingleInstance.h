#pragma once

#include "core/Result.h"

#include <QObject>
#include <QString>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace ledgerly {

// One Ledgerly per user session. The first process takes a lock file and listens on a user-only local socket,
// both in the user's runtime folder ($XDG_RUNTIME_DIR, or the private folder Qt makes in its place); a later
// `ledgerly [URL]` hands its request to it and exits. The lock decides who is first, so two launches at once
// cannot both become the running instance.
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

    enum class Role
    {
        First,      // this process is the running instance and listens
        AnotherRuns // another live process is: hand the request to it
    };
    // Tries to become the running instance. Fails, with a message for the user, when the runtime folder is
    // missing or not the user's own, or the socket cannot be bound: Ledgerly must then not run a second
    // instance on the same store.
    Result<Role> listen();

    // Hands a request to the running instance: an empty url asks it to open its popover. False when no
    // instance answers within timeoutMs (one that is still starting is waited for), or the request is too long.
    bool sendToRunning(const QString& url, int timeoutMs = 3000) const;

    // The socket's path in the runtime folder; empty when there is no usable runtime folder.
    QString socketPath() const;
    // The user's runtime folder, checked: it exists, is no link, belongs to the user and only the user may
    // enter it.
    static Result<QString> runtimeFolder();

    // The application can take requests: emits the kept ones, in the order they came, and every later one as
    // it comes.
    void startDelivering();

Q_SIGNALS:
    // Fires on the running instance when another process asked it to open its popover.
    void activationRequested();
    // Fires on the running instance when another process handed it a URL.
    void urlReceived(const QString& url);

private:
    QString socketPathIn(const QString& folder) const;
    void acceptConnections();
    void readRequest(QLocalSocket* socket);
    // Nothing asks for activation.
    void deliver(const std::optional<QString>& url);

    QString m_socketName;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
    bool m_delivering = false;
    std::vector<std::optional<QString>> m_held;
};

} // namespace ledgerly
