#pragma once

#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>

namespace ledgerly {

// The one-shot listener for redirect URIs of the form http://127.0.0.1[/path]: it listens on 127.0.0.1 only,
// on a free port, for one authorisation. The first GET of the redirect path is answered with a short page that
// sends the user back to Ledgerly, reported through redirectReceived(), and ends the listening. Anything else
// gets a 404; requests that are too large or too slow are dropped.
class LoopbackRedirectServer final : public QObject
{
    Q_OBJECT
public:
    // service names the service on the page shown to the user.
    explicit LoopbackRedirectServer(QString service, QObject* parent = nullptr);

    // Starts listening on 127.0.0.1 on a free port for requests of path ("/" when empty).
    bool listen(const QString& path);
    quint16 port() const;
    bool isListening() const { return m_server.isListening(); }
    void close();

Q_SIGNALS:
    // Fires once, when the browser delivered the redirect; url is http://127.0.0.1:port/path?query.
    void redirectReceived(const QUrl& url);

private:
    void acceptConnections();
    void serve(class QTcpSocket* socket);

    QString m_service;
    QString m_path;
    QTcpServer m_server;
    bool m_done = false;
};

} // namespace ledgerly
