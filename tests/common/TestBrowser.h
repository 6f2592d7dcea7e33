#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;

namespace ledgerly::test {

// Stands in for the user's browser in OAuth tests: follows an address with GET requests, keeping cookies and
// following redirects, until an answer that is not a redirect. An address of another scheme than http(s)
// (ledgerly://...) goes to onOtherScheme, as the desktop would hand it to the application.
class TestBrowser final : public QObject
{
    Q_OBJECT
public:
    explicit TestBrowser(QObject* parent = nullptr);

    void open(const QUrl& url);

    std::function<void(const QUrl&)> onOtherScheme;
    QList<QUrl> visited;
    int lastStatus = 0;
    QByteArray lastBody;
    bool done = false;

Q_SIGNALS:
    // Fires when the browser has stopped: at a final answer, a failure or an address of another scheme.
    void finished();

private:
    void get(const QUrl& url, int hops);

    QNetworkAccessManager* m_network;
};

} // namespace ledgerly::test
