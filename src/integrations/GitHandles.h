#pragma once

#include <QString>
#include <git2/commit.h>
#include <git2/config.h>
#include <git2/errors.h>
#include <git2/odb.h>
#include <git2/refs.h>
#include <git2/repository.h>
#include <memory>

// Owning pointers to libgit2 handles, each freed with its own function.
namespace ledgerly::git {

template <typename Handle, void (*Free)(Handle*)>
struct Deleter
{
    void operator()(Handle* handle) const { Free(handle); }
};

using RepositoryPtr = std::unique_ptr<git_repository, Deleter<git_repository, git_repository_free>>;
using CommitPtr = std::unique_ptr<git_commit, Deleter<git_commit, git_commit_free>>;
using ReferencePtr = std::unique_ptr<git_reference, Deleter<git_reference, git_reference_free>>;
using ReferenceIteratorPtr =
    std::unique_ptr<git_reference_iterator, Deleter<git_reference_iterator, git_reference_iterator_free>>;
using OdbPtr = std::unique_ptr<git_odb, Deleter<git_odb, git_odb_free>>;
using OdbObjectPtr = std::unique_ptr<git_odb_object, Deleter<git_odb_object, git_odb_object_free>>;
using ConfigPtr = std::unique_ptr<git_config, Deleter<git_config, git_config_free>>;
using ConfigEntryPtr = std::unique_ptr<git_config_entry, Deleter<git_config_entry, git_config_entry_free>>;

// libgit2's description of the last failure on this thread.
inline QString lastErrorMessage()
{
    const git_error* error = git_error_last();
    return error && error->message ? QString::fromUtf8(error->message) : QStringLiteral("unknown libgit2 error");
}

} // namespace ledgerly::git
