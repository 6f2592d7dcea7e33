#include "platform/oauth2/ReplyReader.h"

#include <QTimer>
#include <memory>

namespace ledgerly::ReplyReader {

namespace {

constexpr char PastDeadlineProperty[] = "ledgerlyPastDeadline";

} // namespace

void read(QNetworkReply* reply, QObject* context, int deadlineMs, Done done)
{
    struct Buffer
    {
        QByteArray bytes;
        bool overflow = false;
    };
    auto buffer = std::make_shared<Buffer>();
    const auto take = [reply, buffer] {
        // An aborted reply is closed: nothing more to read.
        if (buffer->overflow || !reply->isOpen())
            return;
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        buffer->bytes += reply->readAll();
        if (announced > MaxBodyBytes || buffer->bytes.size() > MaxBodyBytes) {
            buffer->overflow = true;
            buffer->bytes = QByteArray();
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::readyRead, context, take);
    // The transfer time-out only ends a request that makes no progress.
    QTimer::singleShot(deadlineMs, reply, [reply] {
        reply->setProperty(PastDeadlineProperty, true);
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, context, [reply, buffer, take, done = std::move(done)] {
        take();
        reply->deleteLater();
        done(reply, buffer->bytes, buffer->overflow);
    });
}

bool isPastDeadline(const QNetworkReply* reply)
{
    return reply->property(PastDeadlineProperty).toBool();
}

bool isTimeout(QNetworkReply::NetworkError error)
{
    return error == QNetworkReply::TimeoutError || error == QNetworkReply::OperationCanceledError;
}

bool isConnectionFailure(QNetworkReply::NetworkError error)
{
    return error > QNetworkReply::NoError && error < QNetworkReply::ProxyConnectionRefusedError;
}

} // namespace ledgerly::ReplyReader
