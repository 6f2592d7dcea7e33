#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

namespace ledgerly {

// Zoom's JSON records as Ledgerly reads them, with their field names as Zoom spells them. A page is read
// strictly; its meetings one by one, so that one that does not fit costs only itself.
namespace ZoomRecords {

// One meeting of GET /users/me/meetings.
struct Meeting
{
    QString uuid;
    qint64 id = 0;
    std::optional<QString> topic;
    // "2026-03-05T09:00:00Z"; absent for a recurring meeting without a fixed time.
    std::optional<QString> start_time;
    // The minutes it was scheduled for.
    std::optional<qint64> duration;
};

// One page of GET /users/me/meetings: its meetings, unread, and the token of the next page ("" on the last).
struct MeetingPage
{
    QList<QJsonValue> meetings;
    std::optional<QString> next_page_token;
};

Result<MeetingPage> decodeMeetingPage(const QByteArray& body);
Result<Meeting> decodeMeeting(const QJsonValue& value);

} // namespace ZoomRecords

} // namespace ledgerly
