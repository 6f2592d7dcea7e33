#include "integrations/GithubRecords.h"

#include "integrations/JsonRecordReader.h"

namespace ledgerly {

using namespace GithubRecords;

namespace {

const QString service = QStringLiteral("GitHub");

} // namespace

template <>
struct JsonRecord<User>
{
    static std::optional<User> read(JsonRecordReader& reader, const QJsonValue& value, const QString& path)
    {
        const std::optional<QJsonObject> object = reader.object(value, path);
        if (!object)
            return std::nullopt;
        User user;
        // Many GitHub accounts have no display name: null, which must not stop their pulls.
        user.name = reader.optional<QString>(*object, QStringLiteral("name"), path);
        user.id = reader.required<qint64>(*object, QStringLiteral("id"), path);
        user.login = reader.required<QString>(*object, QStringLiteral("login"), path);
        return reader.failed() ? std::nullopt : std::optional(user);
    }
};

template <>
struct JsonRecord<PullRequest>
{
    static std::optional<PullRequest> read(JsonRecordReader& reader, const QJsonValue& value, const QString& path)
    {
        const std::optional<QJsonObject> object = reader.object(value, path);
        if (!object)
            return std::nullopt;
        PullRequest pullRequest;
        pullRequest.id = reader.required<qint64>(*object, QStringLiteral("id"), path);
        pullRequest.title = reader.optional<QString>(*object, QStringLiteral("title"), path);
        pullRequest.url = reader.optional<QString>(*object, QStringLiteral("url"), path);
        return reader.failed() ? std::nullopt : std::optional(pullRequest);
    }
};

template <>
struct JsonRecord<Review>
{
    static std::optional<Review> read(JsonRecordReader& reader, const QJsonValue& value, const QString& path)
    {
        const std::optional<QJsonObject> object = reader.object(value, path);
        if (!object)
            return std::nullopt;
        Review review;
        review.state = reader.required<QString>(*object, QStringLiteral("state"), path);
        return reader.failed() ? std::nullopt : std::optional(review);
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
        commit.sha = reader.required<QString>(*object, QStringLiteral("sha"), path);
        commit.message = reader.required<QString>(*object, QStringLiteral("message"), path);
        return reader.failed() ? std::nullopt : std::optional(commit);
    }
};

template <>
struct JsonRecord<Payload>
{
    static std::optional<Payload> read(JsonRecordReader& reader, const QJsonValue& value, const QString& path)
    {
        const std::optional<QJsonObject> object = reader.object(value, path);
        if (!object)
            return std::nullopt;
        Payload payload;
        payload.action = reader.optional<QString>(*object, QStringLiteral("action"), path);
        payload.pull_request = reader.optional<PullRequest>(*object, QStringLiteral("pull_request"), path);
        payload.review = reader.optional<Review>(*object, QStringLiteral("review"), path);
        payload.commits = reader.optional<QList<Commit>>(*object, QStringLiteral("commits"), path);
        payload.before = reader.optional<QString>(*object, QStringLiteral("before"), path);
        payload.head = reader.optional<QString>(*object, QStringLiteral("head"), path);
        return reader.failed() ? std::nullopt : std::optional(payload);
    }
};

template <>
struct JsonRecord<Repo>
{
    static std::optional<Repo> read(JsonRecordReader& reader, const QJsonValue& value, const QString& path)
    {
        const std::optional<QJsonObject> object = reader.object(value, path);
        if (!object)
            return std::nullopt;
        Repo repo;
        repo.name = reader.required<QString>(*object, QStringLiteral("name"), path);
        return reader.failed() ? std::nullopt : std::optional(repo);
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
        event.id = reader.required<QString>(*object, QStringLiteral("id"), path);
        event.type = reader.required<QString>(*object, QStringLiteral("type"), path);
        event.created_at = reader.required<QString>(*object, QStringLiteral("created_at"), path);
        event.payload = reader.required<Payload>(*object, QStringLiteral("payload"), path);
        event.repo = reader.optional<Repo>(*object, QStringLiteral("repo"), path);
        return reader.failed() ? std::nullopt : std::optional(event);
    }
};

template <>
struct JsonRecord<CommitDetail>
{
    static std::optional<CommitDetail> read(JsonRecordReader& reader, const QJsonValue& value, const QString& path)
    {
        const std::optional<QJsonObject> object = reader.object(value, path);
        if (!object)
            return std::nullopt;
        CommitDetail detail;
        detail.message = reader.required<QString>(*object, QStringLiteral("message"), path);
        return reader.failed() ? std::nullopt : std::optional(detail);
    }
};

template <>
struct JsonRecord<ComparedCommit>
{
    static std::optional<ComparedCommit> read(JsonRecordReader& reader, const QJsonValue& value, const QString& path)
    {
        const std::optional<QJsonObject> object = reader.object(value, path);
        if (!object)
            return std::nullopt;
        ComparedCommit commit;
        commit.sha = reader.required<QString>(*object, QStringLiteral("sha"), path);
        commit.commit = reader.required<CommitDetail>(*object, QStringLiteral("commit"), path);
        return reader.failed() ? std::nullopt : std::optional(commit);
    }
};

template <>
struct JsonRecord<Comparison>
{
    static std::optional<Comparison> read(JsonRecordReader& reader, const QJsonValue& value, const QString& path)
    {
        const std::optional<QJsonObject> object = reader.object(value, path);
        if (!object)
            return std::nullopt;
        Comparison comparison;
        comparison.commits = reader.required<QList<ComparedCommit>>(*object, QStringLiteral("commits"), path);
        return reader.failed() ? std::nullopt : std::optional(comparison);
    }
};

namespace GithubRecords {

Result<User> decodeUser(const QByteArray& body)
{
    return JsonRecordReader::decode<User>(service, body, QStringLiteral("user"));
}

Result<QList<Event>> decodeEvents(const QByteArray& body)
{
    return JsonRecordReader::decode<QList<Event>>(service, body, QStringLiteral("events"));
}

Result<PullRequest> decodePullRequest(const QByteArray& body)
{
    Result<PullRequest> pullRequest =
        JsonRecordReader::decode<PullRequest>(service, body, QStringLiteral("pull_request"));
    if (pullRequest.isSuccess() && !pullRequest.value().title)
        return Error(QStringLiteral("Ledgerly.JSON"), 1,
                     QStringLiteral("GitHub's answer could not be read: pull_request.title is missing"));
    return pullRequest;
}

Result<Comparison> decodeComparison(const QByteArray& body)
{
    return JsonRecordReader::decode<Comparison>(service, body, QStringLiteral("comparison"));
}

} // namespace GithubRecords

} // namespace ledgerly
