#include "integrations/GitCommitReader.h"

#include "integrations/GitCommitHeader.h"
#include "integrations/GitHandles.h"
#include "integrations/GitPackReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace ledgerly {

namespace {

using namespace git;

// The commits a walk has met, so that each is read once however many branches and merges lead to it. Open
// addressing in one array: a walk meets tens of thousands of commits, and an allocated node for each showed in
// its profile.
class OidSet
{
public:
    // True when id was not in the set yet.
    bool insert(const git_oid& id)
    {
        if ((m_size + 1) * 2 > m_slots.size())
            grow();
        size_t at = slotOf(id);
        while (m_used[at]) {
            if (std::memcmp(m_slots[at].id, id.id, GIT_OID_RAWSZ) == 0)
                return false;
            at = (at + 1) & (m_slots.size() - 1);
        }
        m_slots[at] = id;
        m_used[at] = true;
        ++m_size;
        return true;
    }

private:
    size_t slotOf(const git_oid& id) const
    {
        size_t hash = 0; // object names are hashes already: their first bytes are spread evenly
        std::memcpy(&hash, id.id, sizeof hash);
        return hash & (m_slots.size() - 1);
    }

    void grow()
    {
        std::vector<git_oid> oldSlots = std::move(m_slots);
        std::vector<bool> oldUsed = std::move(m_used);
        m_slots.assign(std::max<size_t>(4096, oldSlots.size() * 2), git_oid{});
        m_used.assign(m_slots.size(), false);
        m_size = 0;
        for (size_t i = 0; i < oldSlots.size(); ++i) {
            if (oldUsed[i])
                insert(oldSlots[i]);
        }
    }

    std::vector<git_oid> m_slots;
    std::vector<bool> m_used;
    size_t m_size = 0;
};

// A commit waiting in the walk, ordered by commit date; its parents are a stretch of the walk's parent list.
struct Pending
{
    git_time_t time;
    git_oid id;
    size_t firstParent;
    size_t parentCount;
};

struct Older
{
    bool operator()(const Pending& a, const Pending& b) const { return a.time < b.time; }
};

std::string_view textOf(git_odb_object* object)
{
    return {static_cast<const char*>(api().odb_object_data(object)), api().odb_object_size(object)};
}

QString hashOf(const git_oid& id)
{
    char text[GIT_OID_HEXSZ + 1];
    api().oid_tostr(text, sizeof text, &id);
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

// A file of the pack folder that is not an ordinary one (a named pipe, a device), if any: libgit2 opens a
// pack's index without asking what it is, and opening a named pipe waits for a writer that never comes.
std::optional<QString> unusualPackFile(const QString& objectsFolder)
{
    const QDir folder(objectsFolder + QStringLiteral("/pack"));
    for (const QFileInfo& entry : folder.entryInfoList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name)) {
        if (entry.exists() && !entry.isFile())
            return entry.fileName();
    }
    return std::nullopt;
}

// The commits the walk starts from: the tips of local and remote-tracking branches, and HEAD when detached
// (a rebase or a bisect in progress keeps its new commits there).
Result<std::vector<git_oid>> startingPoints(git_repository* repository)
{
    std::vector<git_oid> tips;
    git_reference_iterator* rawIterator = nullptr;
    if (api().reference_iterator_new(&rawIterator, repository) < 0)
        return readError(lastErrorMessage());
    const ReferenceIteratorPtr iterator(rawIterator);
    git_reference* rawReference = nullptr;
    int code = 0;
    while ((code = api().reference_next(&rawReference, iterator.get())) == 0) {
        const ReferencePtr reference(rawReference);
        if (!api().reference_is_branch(reference.get()) && !api().reference_is_remote(reference.get()))
            continue;
        git_reference* rawResolved = nullptr;
        // A symbolic reference such as origin/HEAD may name a branch that is gone: nothing to walk there.
        if (api().reference_resolve(&rawResolved, reference.get()) < 0)
            continue;
        const ReferencePtr resolved(rawResolved);
        if (const git_oid* target = api().reference_target(resolved.get()))
            tips.push_back(*target);
    }
    if (code != GIT_ITEROVER)
        return readError(lastErrorMessage());
    if (api().repository_head_detached(repository) == 1) {
        git_oid head;
        if (api().reference_name_to_id(&head, repository, "HEAD") == 0)
            tips.push_back(head);
    }
    return tips;
}

// The commit as a pull shows it; only the few commits that count are read whole.
Result<GitCommit> describe(git_repository* repository, const git_oid& id, const GitCommitHeader& header)
{
    git_commit* rawCommit = nullptr;
    if (api().commit_lookup(&rawCommit, repository, &id) < 0)
        return readError(lastErrorMessage());
    const CommitPtr commit(rawCommit);
    const QTimeZone offset(header.authorOffset * 60);
    return GitCommit{hashOf(id),
                     decoded(api().commit_summary(commit.get()), api().commit_message_encoding(commit.get())),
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
    if (!m_library.isLoaded())
        return Error(QStringLiteral("Ledgerly.Git"), 1, m_library.failure());
    const QByteArray path = QFile::encodeName(repositoryPath);
    git_repository* rawRepository = nullptr;
    // No search upwards: a folder that is not a repository must not be read as the one around it.
    if (api().repository_open_ext(&rawRepository, path.constData(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) < 0)
        return readError(lastErrorMessage());
    const RepositoryPtr repository(rawRepository);
    // Linked worktrees share the objects of the repository they belong to.
    const QString objects = QFile::decodeName(api().repository_commondir(repository.get())) + QStringLiteral("objects");
    if (const std::optional<QString> unusual = unusualPackFile(objects))
        return readError(QStringLiteral("objects/pack/%1 is not an ordinary file").arg(*unusual));
    git_odb* rawOdb = nullptr;
    if (api().repository_odb(&rawOdb, repository.get()) < 0)
        return readError(lastErrorMessage());
    const OdbPtr odb(rawOdb);
    // A shallow clone lists parents it does not have: its history ends there, which is no fault.
    const bool shallow = api().repository_is_shallow(repository.get()) == 1;

    Result<std::vector<git_oid>> tips = startingPoints(repository.get());
    if (tips.isFailure())
        return tips.error();

    GitPackReader packs(objects);
    OidSet seen;
    std::vector<Pending> heap;
    std::vector<git_oid> parents; // of every commit read, in the order read
    QList<GitCommit> commits;
    GitCommitHeader header;
    std::vector<git_oid> scratch;
    // Reads the commit, once however many branches and merges lead to it, lists it when it counts and queues
    // it for its parents.
    const auto enqueue = [&](const git_oid& id, bool isTip) -> Result<void> {
        if (!seen.insert(id))
            return {};
        OdbObjectPtr object;
        std::optional<std::string_view> text = packs.readCommit(id);
        if (!text) {
            git_odb_object* rawObject = nullptr;
            const int code = api().odb_read(&rawObject, odb.get(), &id);
            if (code == GIT_ENOTFOUND && shallow)
                return {};
            if (code < 0)
                return readError(lastErrorMessage());
            object.reset(rawObject);
            if (api().odb_object_type(object.get()) != GIT_OBJECT_COMMIT) {
                // A branch may name a tag or a tree; a parent must be a commit.
                if (isTip)
                    return {};
                return readError(QStringLiteral("object %1 is not a commit").arg(hashOf(id)));
            }
            text = textOf(object.get());
        }
        if (!GitCommitHeader::parse(*text, header, scratch))
            return readError(QStringLiteral("commit %1 is damaged").arg(hashOf(id)));
        // Listed when first met: a branch reaches it even if the walk stops before its turn comes.
        if (header.authorTime >= m_from && header.authorTime < m_to && isIdentity(header.authorEmail)) {
            Result<GitCommit> commit = describe(repository.get(), id, header);
            if (commit.isFailure())
                return commit.error();
            commits.append(std::move(commit).value());
        }
        heap.push_back(Pending{header.commitTime, id, parents.size(), scratch.size()});
        std::push_heap(heap.begin(), heap.end(), Older());
        parents.insert(parents.end(), scratch.begin(), scratch.end());
        return {};
    };
    for (const git_oid& tip : tips.value()) {
        if (Result<void> queued = enqueue(tip, true); queued.isFailure())
            return queued.error();
    }

    const git_time_t stop = m_from - commitDateSlack;
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), Older());
        const Pending next = heap.back();
        heap.pop_back();
        // Everything still queued is older still.
        if (next.time < stop)
            break;
        if (m_stop && m_stop->load(std::memory_order_relaxed))
            return readError(QStringLiteral("the pull was stopped"));
        for (size_t i = 0; i < next.parentCount; ++i) {
            // A copy: reading the parent may grow the list.
            const git_oid parent = parents[next.firstParent + i];
            if (Result<void> queued = enqueue(parent, false); queued.isFailure())
                return queued.error();
        }
    }
    return commits;
}

} // namespace ledgerly
