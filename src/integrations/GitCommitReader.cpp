#include "integrations/GitCommitReader.h"

#include "integrations/GitCommitHeader.h"
#include "integrations/GitHandles.h"

#include <QFile>
#include <QTimeZone>
#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace ledgerly {

namespace {

using namespace git;

struct OidHash
{
    size_t operator()(const git_oid& id) const
    {
        size_t hash = 0;
        std::memcpy(&hash, id.id, sizeof hash);
        return hash;
    }
};

struct OidEqual
{
    bool operator()(const git_oid& a, const git_oid& b) const { return git_oid_equal(&a, &b); }
};

// A commit waiting in the walk, ordered by commit date; its raw object is kept until it is taken.
struct Pending
{
    git_time_t time;
    git_oid id;
    OdbObjectPtr object;
};

struct Older
{
    bool operator()(const Pending& a, const Pending& b) const { return a.time < b.time; }
};

std::string_view textOf(git_odb_object* object)
{
    return {static_cast<const char*>(git_odb_object_data(object)), git_odb_object_size(object)};
}

QString hashOf(const git_oid& id)
{
    char text[GIT_OID_HEXSZ + 1];
    git_oid_tostr(text, sizeof text, &id);
    return QString::fromLatin1(text);
}

QString decoded(const char* bytes, const char* encoding)
{
    if (!bytes)
        return {};
    if (encoding && (qstricmp(encoding, "ISO-8859-1") == 0 || qstricmp(encoding, "latin1") == 0))
        return QString::fromLatin1(bytes);
    return QString::fromUtf8(bytes);
}

Error readError(const QString& message)
{
    return Error(QStringLiteral("Ledgerly.Git"), 1, message);
}

// The commits the walk starts from: the tips of local and remote-tracking branches, and HEAD when detached
// (a rebase or a bisect in progress keeps its new commits there).
Result<std::vector<git_oid>> startingPoints(git_repository* repository)
{
    std::vector<git_oid> tips;
    git_reference_iterator* rawIterator = nullptr;
    if (git_reference_iterator_new(&rawIterator, repository) < 0)
        return readError(lastErrorMessage());
    const ReferenceIteratorPtr iterator(rawIterator);
    git_reference* rawReference = nullptr;
    int code = 0;
    while ((code = git_reference_next(&rawReference, iterator.get())) == 0) {
        const ReferencePtr reference(rawReference);
        if (!git_reference_is_branch(reference.get()) && !git_reference_is_remote(reference.get()))
            continue;
        git_reference* rawResolved = nullptr;
        // A symbolic reference such as origin/HEAD may name a branch that is gone: nothing to walk there.
        if (git_reference_resolve(&rawResolved, reference.get()) < 0)
            continue;
        const ReferencePtr resolved(rawResolved);
        if (const git_oid* target = git_reference_target(resolved.get()))
            tips.push_back(*target);
    }
    if (code != GIT_ITEROVER)
        return readError(lastErrorMessage());
    if (git_repository_head_detached(repository) == 1) {
        git_oid head;
        if (git_reference_name_to_id(&head, repository, "HEAD") == 0)
            tips.push_back(head);
    }
    return tips;
}

// The commit as a pull shows it; only the few commits that count are read whole.
Result<GitCommit> describe(git_repository* repository, const git_oid& id, const GitCommitHeader& header)
{
    git_commit* rawCommit = nullptr;
    if (git_commit_lookup(&rawCommit, repository, &id) < 0)
        return readError(lastErrorMessage());
    const CommitPtr commit(rawCommit);
    const QTimeZone offset(header.authorOffset * 60);
    return GitCommit{hashOf(id), decoded(git_commit_summary(commit.get()), git_commit_message_encoding(commit.get())),
                     QString::fromUtf8(header.authorEmail.data(), qsizetype(header.authorEmail.size())),
                     QDateTime::fromSecsSinceEpoch(header.authorTime, offset)};
}

} // namespace

GitCommitReader::GitCommitReader(QDateTime from, QDateTime to, QStringList identities,
                                 std::shared_ptr<const std::atomic<bool>> stop)
    : m_from(from.toSecsSinceEpoch())
    , m_to(to.toSecsSinceEpoch())
    , m_stop(std::move(stop))
{
    for (const QString& identity : identities) {
        const QString trimmed = identity.trimmed();
        if (!trimmed.isEmpty())
            m_identities.append(trimmed.toUtf8().toLower());
    }
}

bool GitCommitReader::isIdentity(std::string_view email) const
{
    for (const QByteArray& identity : m_identities) {
        if (size_t(identity.size()) == email.size() && qstrnicmp(email.data(), identity.constData(), email.size()) == 0)
            return true;
    }
    return false;
}

Result<QList<GitCommit>> GitCommitReader::read(const QString& repositoryPath) const
{
    const QByteArray path = QFile::encodeName(repositoryPath);
    git_repository* rawRepository = nullptr;
    // No search upwards: a folder that is not a repository must not be read as the one around it.
    if (git_repository_open_ext(&rawRepository, path.constData(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) < 0)
        return readError(lastErrorMessage());
    const RepositoryPtr repository(rawRepository);
    git_odb* rawOdb = nullptr;
    if (git_repository_odb(&rawOdb, repository.get()) < 0)
        return readError(lastErrorMessage());
    const OdbPtr odb(rawOdb);
    // A shallow clone lists parents it does not have: its history ends there, which is no fault.
    const bool shallow = git_repository_is_shallow(repository.get()) == 1;

    Result<std::vector<git_oid>> tips = startingPoints(repository.get());
    if (tips.isFailure())
        return tips.error();

    std::unordered_set<git_oid, OidHash, OidEqual> seen;
    std::vector<Pending> heap;
    // Reads the commit and queues it, once however many branches and merges lead to it.
    const auto enqueue = [&](const git_oid& id, bool isTip) -> Result<void> {
        if (!seen.insert(id).second)
            return {};
        git_odb_object* rawObject = nullptr;
        const int code = git_odb_read(&rawObject, odb.get(), &id);
        if (code == GIT_ENOTFOUND && shallow)
            return {};
        if (code < 0)
            return readError(lastErrorMessage());
        OdbObjectPtr object(rawObject);
        if (git_odb_object_type(object.get()) != GIT_OBJECT_COMMIT) {
            // A branch may name a tag or a tree; a parent must be a commit.
            if (isTip)
                return {};
            return readError(QStringLiteral("object %1 is not a commit").arg(hashOf(id)));
        }
        const std::optional<git_time_t> time = GitCommitHeader::commitTimeOf(textOf(object.get()));
        if (!time)
            return readError(QStringLiteral("commit %1 is damaged").arg(hashOf(id)));
        heap.push_back(Pending{*time, id, std::move(object)});
        std::push_heap(heap.begin(), heap.end(), Older());
        return {};
    };
    for (const git_oid& tip : tips.value()) {
        if (Result<void> queued = enqueue(tip, true); queued.isFailure())
            return queued.error();
    }

    const git_time_t stop = m_from - commitDateSlack;
    QList<GitCommit> commits;
    GitCommitHeader header;
    std::vector<git_oid> parents;
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), Older());
        const Pending next = std::move(heap.back());
        heap.pop_back();
        // Everything still queued is older still.
        if (next.time < stop)
            break;
        if (m_stop && m_stop->load(std::memory_order_relaxed))
            return readError(QStringLiteral("the pull was stopped"));
        if (!GitCommitHeader::parse(textOf(next.object.get()), header, parents))
            return readError(QStringLiteral("commit %1 is damaged").arg(hashOf(next.id)));
        if (header.authorTime >= m_from && header.authorTime < m_to && isIdentity(header.authorEmail)) {
            Result<GitCommit> commit = describe(repository.get(), next.id, header);
            if (commit.isFailure())
                return commit.error();
            commits.append(std::move(commit).value());
        }
        for (const git_oid& parent : parents) {
            if (Result<void> queued = enqueue(parent, false); queued.isFailure())
                return queued.error();
        }
    }
    return commits;
}

} // namespace ledgerly
