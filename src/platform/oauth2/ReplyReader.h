#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <functional>

class QObject;

namespace ledgerly::ReplyReader {

// Answers larger than this are not read.
inline constexpr qint64 MaxBodyBytes = 8 * 1024 * 1024;

// What a reply brought: its body, or nothing when it was larger than MaxBodyBytes (overflow).
using Done = std::function<void(QNetworkReply* reply, const QByteArray& body, bool overflow)>;

// Collects reply's body while it arrives and calls done once when it finished, then deletes it later. A reply
// still running after deadlineMs is aborted (isPastDeadline() tells). done is called in context's thread, and
// not at all once context is gone.
void read(QNetworkReply* reply, QObject* context, int deadlineMs, Done done);

// The reply was aborted because it took longer than its deadline.
bool isPastDeadline(const QNetworkReply* reply);
bool isTimeout(QNetworkReply::NetworkError error);
// A failure of the connection itself (refused, reset, closed early, timed out), as opposed to an answer whose
// status is an error. It may come after the status line, with part of the body read.
bool isConnectionFailure(QNetworkReply::NetworkError error);

} // namespace ledgerly::ReplyReader
