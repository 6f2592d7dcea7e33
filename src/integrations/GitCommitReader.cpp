#include "integrations/GitCommitReader.h"

#include "integrations/GitHandles.h"

#include <QFile>
#include <QTimeZone>
#include <cstring>
#include <queue>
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

// A commit waiting in the walk, ordered by commit date.
struct Pending
{
    git_time_t time;
    std::shared_ptr<git_commit> commit;
};

struct Newer
{
    bool operator()(const Pending& a, const Pending& b) const { return a.time < b.time; }
};

QString hashOf(const git_oid& id)
{
    char text[GIT_OID_HEXSZ + 1];
    git_oid_tostr(text, sizeof text, &id);
    return QString::fromLatin1(text);
}

QString textOf(const char* bytes, const char* encoding)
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

} // namespace

GitCommitReader::GitCommitReader(QDateTime from, QDateTime to, QStringList identities)
    : m_from(from.toSecsSinceEpoch())
    , m_to(to.toSecsSinceEpoch())
{
    for (const QString& identity : identities) {
        const QString trimmed = identity.trimmed();
        if (!trimmed.isEmpty())
            m_identities.append(trimmed.toUtf8().toLower());
    }
}

bool GitCommitReader::isIdentity(const char* email) const
{
    if (!email)
        return false;
    for (const QByteArray& identity : m_identities) {
        if (qstricmp(email, identity.constData()) == 0)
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
    // A shallow clone lists parents it does not have: its history ends there, which is no fault.
    const bool shallow = git_repository_is_shallow(repository.get()) == 1;

    Result<std::vector<git_oid>> tips = startingPoints(repository.get());
    if (tips.isFailure())
        return tips.error();

    std::unordered_set<git_oid, OidHash, OidEqual> seen;
    std::priority_queue<Pending, std::vector<Pending>, Newer> queue;
    // Looks the commit up and queues it, once however many branches and merges lead to it.
    const auto enqueue = [&](const git_oid& id) -> Result<void> {
        if (!seen.insert(id).second)
            return {};
        git_commit* rawCommit = nullptr;
        const int code = git_commit_lookup(&rawCommit, repository.get(), &id);
        if (code == GIT_ENOTFOUND && shallow)
            return {};
        if (code < 0)
            return readError(lastErrorMessage());
        std::shared_ptr<git_commit> commit(rawCommit, git_commit_free);
        queue.push(Pending{git_commit_time(rawCommit), std::move(commit)});
        return {};
    };
    for (const git_oid& tip : tips.value()) {
        if (Result<void> queued = enqueue(tip); queued.isFailure())
            return queued.error();
    }

    const git_time_t stop = m_from - commitDateSlack;
    QList<GitCommit> commits;
    while (!queue.empty()) {
        const Pending next = queue.top();
        queue.pop();
        // Everything still queued is older still.
        if (next.time < stop)
            break;
        git_commit* commit = next.commit.get();
        const git_signature* author = git_commit_author(commit);
        if (author && author->when.time >= m_from && author->when.time < m_to && isIdentity(author->email)) {
            const QTimeZone offset(author->when.offset * 60);
            commits.append(GitCommit{
                hashOf(*git_commit_id(commit)), textOf(git_commit_summary(commit), git_commit_message_encoding(commit)),
                QString::fromUtf8(author->email), QDateTime::fromSecsSinceEpoch(author->when.time, offset)});
        }
        const unsigned int parents = git_commit_parentcount(commit);
        for (unsigned int i = 0; i < parents; ++i) {
            if (Result<void> queued = enqueue(*git_commit_parent_id(commit, i)); queued.isFailure())
                return queued.error();
        }
    }
    return commits;
}

} // namespace ledgerly
