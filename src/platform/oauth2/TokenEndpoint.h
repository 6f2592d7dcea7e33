#pragma once

#include "core/Result.h"
#include "platform/oauth2/OAuth2Config.h"
#include "platform/oauth2/TokenAnswer.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrlQuery>
#include <functional>

class QNetworkReply;

namespace ledgerly {

class NetworkAccess;

// The service's token endpoint: exchanges an authorisation code for tokens and renews them with the refresh
// token, authenticating the client in the body or by HTTP Basic as configured. GUI thread only.
class TokenEndpoint final : public QObject
{
    Q_OBJECT
public:
    using Completion = std::function<void(Result<TokenAnswer>)>;

    // service names the service in messages. config and network must outlive the endpoint.
    TokenEndpoint(QString service, const OAuth2Config& config, NetworkAccess& network, QObject* parent = nullptr);
    // Drops the requests still running; their completions are not called.
    ~TokenEndpoint() override;

    // Exchanges code (with the PKCE verifier and the redirect URI that the authorisation used). completion is
    // called once, on the GUI thread. The returned reply may be aborted, which completes with a failure.
    QNetworkReply* exchangeCode(const QString& code, const QString& redirectUri, const QString& verifier,
                                Completion completion);
    // Asks for a new access token with refreshToken; as exchangeCode().
    QNetworkReply* refresh(const QString& refreshToken, Completion completion);

    // The transfer time-out and the whole request's deadline of requests sent from now on.
    void setTimeouts(int transferTimeoutMs, int requestDeadlineMs);

private:
    QNetworkReply* post(const QUrlQuery& form, Completion completion);
    Result<TokenAnswer> readAnswer(QNetworkReply* reply, const QByteArray& body, bool overflow) const;

    QString m_service;
    const OAuth2Config& m_config;
    NetworkAccess& m_network;
    int m_transferTimeoutMs;
    int m_requestDeadlineMs;
    QList<QPointer<QNetworkReply>> m_inFlight;
};

} // namespace ledgerly
