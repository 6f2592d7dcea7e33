/*
 * Talks to a service's token endpoint for code exchanges and renewals. Both build a form and hand
 * it to post(), which adds the client authentication, sends the POST through the shared network
 * manager and records the reply in m_inFlight. ReplyReader delivers the body; the reply then
 * leaves m_inFlight and readAnswer() turns transport failures into messages and passes the rest to
 * TokenAnswer::read(). The destructor aborts the replies still recorded without calling their
 * completions.
 */
#include "platform/oauth2/TokenEndpoint.h"

#include "platform/oauth2/FormEncoding.h"
#include "platform/oauth2/NetworkAccess.h"
#include "platform/oauth2/OAuth2Client.h"
#include "platform/oauth2/OAuth2Error.h"
#include "platform/oauth2/OAuth2Log.h"
#include "platform/oauth2/ReplyReader.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace ledgerly {

// Time-outs start at the OAuth2Client defaults until setTimeouts() changes them.
TokenEndpoint::TokenEndpoint(QString service, const OAuth2Config& config, NetworkAccess& network, QObject* parent)
    : QObject(parent)
    , m_service(std::move(service))
    , m_config(config)
    , m_network(network)
    , m_transferTimeoutMs(OAuth2Client::TransferTimeoutMs)
    , m_requestDeadlineMs(OAuth2Client::RequestDeadlineMs)
{}

TokenEndpoint::~TokenEndpoint()
{
    // Each reply is disconnected from this object before abort(), so its finish does not reach the
    // completion lambda; QPointer skips replies already deleted.
    for (const QPointer<QNetworkReply>& reply : std::as_const(m_inFlight)) {
        if (!reply)
            continue;
        QObject::disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
}

void TokenEndpoint::setTimeouts(int transferTimeoutMs, int requestDeadlineMs)
{
    // Read by post() when it builds a request, so requests already sent keep their old values.
    m_transferTimeoutMs = transferTimeoutMs;
    m_requestDeadlineMs = requestDeadlineMs;
}

QNetworkReply* TokenEndpoint::exchangeCode(const QString& code, const QString& redirectUri, const QString& verifier,
                                           Completion completion)
{
    qCDebug(lcOAuth2).noquote() << m_service + QStringLiteral(": exchanging the authorisation code at ") +
                                       OAuth2Log::redacted(m_config.tokenUrl);
    // The client identifier is added by post(), not here.
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("authorization_code"));
    form.addQueryItem(QStringLiteral("code"), code);
    form.addQueryItem(QStringLiteral("redirect_uri"), redirectUri);
    form.addQueryItem(QStringLiteral("code_verifier"), verifier);
    return post(form, std::move(completion));
}

QNetworkReply* TokenEndpoint::refresh(const QString& refreshToken, Completion completion)
{
    qCDebug(lcOAuth2).noquote() << m_service + QStringLiteral(": renewing the access token");
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
    form.addQueryItem(QStringLiteral("refresh_token"), refreshToken);
    return post(form, std::move(completion));
}

QNetworkReply* TokenEndpoint::post(const QUrlQuery& form, Completion completion)
{
    // Caching is off both ways, and redirects are not followed: a 3xx answer reaches readAnswer()
    // as its status and fails as a non-2xx answer.
    QNetworkRequest request(m_config.tokenUrl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader("Accept", "application/json");
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(m_transferTimeoutMs);

    QList<QPair<QString, QString>> items;
    for (const auto& [key, value] : form.queryItems(QUrl::FullyDecoded))
        items.append({key, value});
    // The client goes in the body when configured so or when it has no secret, in which case only
    // client_id is sent.
    if (m_config.secretInBody || m_config.clientSecret.isEmpty()) {
        items.append({QStringLiteral("client_id"), m_config.clientId});
        if (!m_config.clientSecret.isEmpty())
            items.append({QStringLiteral("client_secret"), m_config.clientSecret});
    } else {
        // RFC 6749 2.3.1: both parts form-encoded before they are joined for Basic.
        const QByteArray credentials =
            QUrl::toPercentEncoding(m_config.clientId) + ':' + QUrl::toPercentEncoding(m_config.clientSecret);
        request.setRawHeader("Authorization", "Basic " + credentials.toBase64());
    }
    qCDebug(lcOAuth2).noquote() << m_service + QStringLiteral(": token request (%1), client authenticated %2")
                                                   .arg(form.queryItemValue(QStringLiteral("grant_type")),
                                                        m_config.clientSecret.isEmpty()
                                                            ? QStringLiteral("by identifier only")
                                                        : m_config.secretInBody ? QStringLiteral("in the body")
                                                                                : QStringLiteral("with HTTP Basic"));

    QNetworkReply* reply = m_network.manager().post(request, FormEncoding::encode(items));
    // Recorded so that the destructor can abort it.
    m_inFlight.append(reply);
    ReplyReader::read(
        reply, this, m_requestDeadlineMs,
        [this, completion = std::move(completion)](QNetworkReply* done, const QByteArray& body, bool overflow) {
            // Removed before the completion runs, so a completion that posts again starts from a
            // list without this reply.
            m_inFlight.removeAll(done);
            completion(readAnswer(done, body, overflow));
        });
    return reply;
}

Result<TokenAnswer> TokenEndpoint::readAnswer(QNetworkReply* reply, const QByteArray& body, bool overflow) const
{
    const auto fail = [](QString description) {
        return OAuth2Error::make(OAuth2Error::TokenRequestFailed, std::move(description));
    };
    // ReplyReader sets overflow when the body went past its limit.
    if (overflow)
        return fail(tr("%1 sent an oversized answer to the sign-in request.").arg(m_service));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Status 0 means no HTTP answer arrived; a time-out gets its own message, other connection
    // failures show the reply's error text.
    if (status == 0 || ReplyReader::isConnectionFailure(reply->error())) {
        qCDebug(lcOAuth2).noquote() << m_service + QStringLiteral(": token request failed: ") + reply->errorString();
        return fail(ReplyReader::isTimeout(reply->error())
                        ? tr("%1 did not answer the sign-in request in time. Check your connection and try again.")
                              .arg(m_service)
                        : tr("Ledgerly could not reach %1 to sign in: %2.").arg(m_service, reply->errorString()));
    }
    // The content type picks JSON or form reading in TokenAnswer::read().
    Result<TokenAnswer> answer =
        TokenAnswer::read(m_service, status, reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), body);
    qCDebug(lcOAuth2).noquote() << m_service + QStringLiteral(": token answer, status %1, %2")
                                                   .arg(status)
                                                   .arg(answer.isSuccess() ? QStringLiteral("accepted")
                                                                           : answer.error().message());
    return answer;
}

} // namespace ledgerly
