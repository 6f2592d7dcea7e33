#include "integrations/GitlabRecords.h"

#include "integrations/JsonRecordReader.h"

namespace ledgerly {

using namespace GitlabRecords;

template <>
struct JsonRecord<Note>
{
    static std::optional<Note> read(JsonRecordReader& reader, const QJsonValue& value, const QString& path)
    {
        const std::optional<QJsonObject> object = reader.object(value, path);
        if (!object)
            return std::nullopt;
        Note note;
        note.noteable_type = reader.optional<QString>(*object, QStringLiteral("noteable_type"), path);
        note.noteable_id = reader.optional<qint64>(*object, QStringLiteral("noteable_id"), path);
        note.noteable_iid = reader.optional<qint64>(*object, QStringLiteral("noteable_iid"), path);
        return reader.failed() ? std::nullopt : std::optional(note);
    }
};

template <>
struct JsonRecord<PushData>
{
    static std::optional<PushData> read(JsonRecordReader& reader, const QJsonValue& value, const QString& path)
    {
        const std::optional<QJsonObject> object = reader.object(value, path);
        if (!object)
            return std::nullopt;
        PushData push;
        push.action = reader.optional<QString>(*object, QStringLiteral("action"), path);
        push.ref_type = reader.optional<QString>(*object, QStringLiteral("ref_type"), path);
        push.ref = reader.optional<QString>(*object, QStringLiteral("ref"), path);
        push.commit_to = reader.optional<QString>(*object, QStringLiteral("commit_to"), path);
        push.commit_title = reader.optional<QString>(*object, QStringLiteral("commit_title"), path);
        return reader.failed() ? std::nullopt : std::optional(push);
    }
};

template <>
struct JsonRecord<Event>
{
    static std::optional<Event> read(JsonRecordReader& reader, const QJsonValue& value, const QString& path)
    {
        const std::optional<QJsonObject> object = reader.object(value, path);
        if (!object)
            return std::nullopt;
        Event event;
        event.id = reader.required<qint64>(*object, QStringLiteral("id"), path);
        event.project_id = reader.optional<qint64>(*object, QStringLiteral("project_id"), path);
        event.action_name = reader.required<QString>(*object, QStringLiteral("action_name"), path);
        event.target_id = reader.optional<qint64>(*object, QStringLiteral("target_id"), path);
        event.target_iid = reader.optional<qint64>(*object, QStringLiteral("target_iid"), path);
        event.target_type = reader.optional<QString>(*object, QStringLiteral("target_type"), path);
        event.target_title = reader.optional<QString>(*object, QStringLiteral("target_title"), path);
        event.created_at = reader.required<QString>(*object, QStringLiteral("created_at"), path);
        event.note = reader.optional<Note>(*object, QStringLiteral("note"), path);
        event.push_data = reader.optional<PushData>(*object, QStringLiteral("push_data"), path);
        return reader.failed() ? std::nullopt : std::optional(event);
    }
};

template <>
struct JsonRecord<Project>
{
    static std::optional<Project> read(JsonRecordReader& reader, const QJsonValue& value, const QString& path)
    {
        const std::optional<QJsonObject> object = reader.object(value, path);
        if (!object)
            return std::nullopt;
        Project project;
        project.id = reader.required<qint64>(*object, QStringLiteral("id"), path);
        project.path_with_namespace = reader.required<QString>(*object, QStringLiteral("path_with_namespace"), path);
        project.default_branch = reader.optional<QString>(*object, QStringLiteral("default_branch"), path);
        return reader.failed() ? std::nullopt : std::optional(project);
    }
};

template <>
struct JsonRecord<Commit>
{
    static std::optional<Commit> read(JsonRecordReader& reader, const QJsonValue& value, const QString& path)
    {
        const std::optional<QJsonObject> object = reader.object(value, path);
        if (!object)
            return std::nullopt;
        Commit commit;
        commit.id = reader.required<QString>(*object, QStringLiteral("id"), path);
        commit.title = reader.required<QString>(*object, QStringLiteral("title"), path);
        commit.parent_ids = reader.required<QList<QString>>(*object, QStringLiteral("parent_ids"), path);
        return reader.failed() ? std::nullopt : std::optional(commit);
    }
};

template <>
struct JsonRecord<Item>
{
    static std::optional<Item> read(JsonRecordReader& reader, const QJsonValue& value, const QString& path)
    {
        const std::optional<QJsonObject> object = reader.object(value, path);
        if (!object)
            return std::nullopt;
        Item item;
        item.id = reader.required<qint64>(*object, QStringLiteral("id"), path);
        item.iid = reader.required<qint64>(*object, QStringLiteral("iid"), path);
        item.title = reader.required<QString>(*object, QStringLiteral("title"), path);
        return reader.failed() ? std::nullopt : std::optional(item);
    }
};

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
