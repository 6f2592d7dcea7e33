#include "platform/oauth2/OAuth2Response.h"

#include "platform/oauth2/OAuth2Error.h"

namespace ledgerly {

OAuth2Response OAuth2Response::answer(QString service, QUrl url, int status, QByteArray body,
                                      QList<QPair<QByteArray, QByteArray>> headers, QDateTime receivedAt)
{
    OAuth2Response response;
    response.m_service = std::move(service);
    response.m_url = std::move(url);
    response.m_status = status;
    response.m_body = std::move(body);
    response.m_headers = std::move(headers);
    response.m_receivedAt = std::move(receivedAt);
    return response;
}

OAuth2Response OAuth2Response::failure(QString service, QUrl url, Error error)
{
    OAuth2Response response;
    response.m_service = std::move(service);
    response.m_url = std::move(url);
    response.m_error = std::move(error);
    return response;
}

Result<QByteArray> OAuth2Response::body() const
{
    if (m_error)
        return *m_error;
    if (m_status < 200 || m_status > 299)
        return OAuth2Error::make(
            OAuth2Error::HttpStatus,
            OAuth2Error::statusDescription(m_service, m_status,
                                           OAuth2Error::retryAfterSeconds(header("Retry-After"), m_receivedAt),
                                           m_receivedAt));
    return m_body;
}

QByteArray OAuth2Response::header(const QByteArray& name) const
{
    for (const auto& [key, value] : m_headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

} // namespace ledgerly
