#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QUrl>

namespace ledgerly {

// The one-shot listener for redirect URIs of the form http://127.0.0.1[/path]: it listens on 127.0.0.1 only,
// on a free port, for one authorisation. The first GET of the redirect path that carries the authorisation's
// state is answered with a short page that sends the user back to Ledgerly, reported through
// redirectReceived(), and ends the listening. Any other process on this machine can reach the port too: a
// request of the path without that state gets a 400 page and changes nothing, any other path a 404. At most
// MaxConnections are open at once (a new one closes the oldest), and one that sends no request within
// ReadTimeoutMs, or too large a one, is dropped.
class LoopbackRedirectServer final : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxConnections = 8;
    // How long a connection may take to send its request.
    static constexpr int ReadTimeoutMs = 5'000;

    // service names the service on the page shown to the user.
    explicit LoopbackRedirectServer(QString service, QObject* parent = nullptr);

    // Starts listening on 127.0.0.1 for the redirect to path ("/" when empty) with state: on port, for a
    // service that matches the whole redirect address it was registered with, else on a free port.
    bool listen(const QString& path, const QString& state, quint16 port = 0);
    quint16 port() const;
    bool isListening() const { return m_server.isListening(); }
    void close();
    // Replaces ReadTimeoutMs for the connections accepted from now on (tests).
    void setReadTimeout(int timeoutMs) { m_readTimeoutMs = timeoutMs; }

    // url's query carries state, once.
    static bool carriesState(const QUrl& url, const QString& state);

Q_SIGNALS:
    // Fires once, when the browser delivered the redirect; url is http://127.0.0.1:port/path?query.
    void redirectReceived(const QUrl& url);

private:
    void acceptConnections();
    void serve(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const QByteArray& request);

    QString m_service;
    QString m_path;
    QString m_state;
    int m_readTimeoutMs = ReadTimeoutMs;
    QTcpServer m_server;
    // The connections still open, oldest first.
    QList<QPointer<QTcpSocket>> m_open;
    bool m_done = false;
};

} // namespace ledgerly
