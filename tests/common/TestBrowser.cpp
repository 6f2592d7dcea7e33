#include "TestBrowser.h"

#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>

namespace ledgerly::test {

TestBrowser::TestBrowser(QObject* parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
{
    m_network->setCookieJar(new QNetworkCookieJar(m_network));
}

void TestBrowser::open(const QUrl& url)
{
    done = false;
    get(url, 0);
}

void TestBrowser::get(const QUrl& url, int hops)
{
    visited.append(url);
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) {
        done = true;
        if (onOtherScheme)
            onOtherScheme(url);
        Q_EMIT finished();
        return;
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = m_network->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, url, hops] {
        reply->deleteLater();
        lastStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        lastBody = reply->readAll();
        const QUrl location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        if (lastStatus >= 300 && lastStatus < 400 && location.isValid() && hops < 20) {
            get(url.resolved(location), hops + 1);
            return;
        }
        done = true;
        Q_EMIT finished();
    });
}

} // namespace ledgerly::test
