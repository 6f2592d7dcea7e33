#pragma once

#include "core/Error.h"
#include "core/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <optional>

namespace ledgerly {

// What a request of the OAuth 2.0 client came back with: an answer of the service (any status), or the
// failure that kept it from getting one. A value; safe to copy between threads.
class OAuth2Response
{
public:
    OAuth2Response() = default;

    // An answer of the service, received at receivedAt (from which a Retry-After date counts).
    static OAuth2Response answer(QString service, QUrl url, int status, QByteArray body,
                                 QList<QPair<QByteArray, QByteArray>> headers = {}, QDateTime receivedAt = {});
    // No answer: the request failed with error.
    static OAuth2Response failure(QString service, QUrl url, Error error);

    // The body of a successful answer; fails for a failed request and for a status outside 200-299
    // (401 and 403 included), with a description that names the service and the status.
    Result<QByteArray> body() const;

    const QString& service() const { return m_service; }
    // The address that answered (after redirects).
    const QUrl& url() const { return m_url; }
    // The HTTP status, or 0 when there was no answer.
    int statusCode() const { return m_status; }
    // The body as received, whatever the status.
    const QByteArray& data() const { return m_body; }
    // A response header, case-insensitive; empty when absent.
    QByteArray header(const QByteArray& name) const;
    // The failure that kept the request from an answer, if any.
    const std::optional<Error>& error() const { return m_error; }

private:
    QString m_service;
    QUrl m_url;
    int m_status = 0;
    QByteArray m_body;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    QDateTime m_receivedAt;
    std::optional<Error> m_error;
};

} // namespace ledgerly
