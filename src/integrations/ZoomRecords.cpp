#include "integrations/ZoomRecords.h"

#include "integrations/JsonRecordReader.h"

namespace ledgerly {

using namespace ZoomRecords;

LEDGERLY_JSON_OBJECT(Meeting, jsonMember("uuid", &Meeting::uuid), jsonMember("id", &Meeting::id),
                     jsonMember("topic", &Meeting::topic), jsonMember("start_time", &Meeting::start_time),
                     jsonMember("duration", &Meeting::duration))

LEDGERLY_JSON_OBJECT(MeetingPage, jsonMember("meetings", &MeetingPage::meetings),
                     jsonMember("next_page_token", &MeetingPage::next_page_token))

namespace ZoomRecords {

namespace {

const QString service = QStringLiteral("Zoom");

} // namespace

Result<MeetingPage> decodeMeetingPage(const QByteArray& body)
{
    return JsonRecordReader::decode<MeetingPage>(service, body, QStringLiteral("meetings"));
}

Result<Meeting> decodeMeeting(const QJsonValue& value)
{
    return JsonRecordReader::decodeValue<Meeting>(value, QStringLiteral("meeting"));
}

} // namespace ZoomRecords

} // namespace ledgerly
