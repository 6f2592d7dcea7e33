#include "integrations/GitlabRecords.h"

#include "integrations/JsonRecordReader.h"

namespace ledgerly {

using namespace GitlabRecords;

LEDGERLY_JSON_OBJECT(Note, jsonMember("noteable_type", &Note::noteable_type),
                     jsonMember("noteable_id", &Note::noteable_id), jsonMember("noteable_iid", &Note::noteable_iid))

LEDGERLY_JSON_OBJECT(PushData, jsonMember("action", &PushData::action), jsonMember("ref_type", &PushData::ref_type),
                     jsonMember("ref", &PushData::ref), jsonMember("commit_to", &PushData::commit_to),
                     jsonMember("commit_title", &PushData::commit_title))

LEDGERLY_JSON_OBJECT(Event, jsonMember("id", &Event::id), jsonMember("project_id", &Event::project_id),
                     jsonMember("action_name", &Event::action_name), jsonMember("target_id", &Event::target_id),
                     jsonMember("target_iid", &Event::target_iid), jsonMember("target_type", &Event::target_type),
                     jsonMember("target_title", &Event::target_title), jsonMember("created_at", &Event::created_at),
                     jsonMember("note", &Event::note), jsonMember("push_data", &Event::push_data))

LEDGERLY_JSON_OBJECT(Project, jsonMember("id", &Project::id),
                     jsonMember("path_with_namespace", &Project::path_with_namespace),
                     jsonMember("default_branch", &Project::default_branch))

LEDGERLY_JSON_OBJECT(Commit, jsonMember("id", &Commit::id), jsonMember("title", &Commit::title),
                     jsonMember("parent_ids", &Commit::parent_ids))

LEDGERLY_JSON_OBJECT(Item, jsonMember("id", &Item::id), jsonMember("iid", &Item::iid),
                     jsonMember("title", &Item::title))

namespace GitlabRecords {

namespace {

const QString service = QStringLiteral("GitLab");

} // namespace

Result<QList<Event>> decodeEvents(const QByteArray& body)
{
    return JsonRecordReader::decode<QList<Event>>(service, body, QStringLiteral("events"));
}

Result<Project> decodeProject(const QByteArray& body)
{
    return JsonRecordReader::decode<Project>(service, body, QStringLiteral("project"));
}

Result<Commit> decodeCommit(const QByteArray& body)
{
    return JsonRecordReader::decode<Commit>(service, body, QStringLiteral("commit"));
}

Result<Item> decodeItem(const QByteArray& body)
{
    return JsonRecordReader::decode<Item>(service, body, QStringLiteral("item"));
}

} // namespace GitlabRecords

} // namespace ledgerly
