#pragma once

#include "integrations/GitApi.h"

#include <QString>
#include <memory>

// Owning pointers to libgit2 handles, each freed with its own function.
namespace ledgerly::git {

template <typename Handle, auto Free>
struct Deleter
{
    void operator()(Handle* handle) const { (api().*Free)(handle); }
};

using RepositoryPtr = std::unique_ptr<git_repository, Deleter<git_repository, &Api::repository_free>>;
using CommitPtr = std::unique_ptr<git_commit, Deleter<git_commit, &Api::commit_free>>;
using ReferencePtr = std::unique_ptr<git_reference, Deleter<git_reference, &Api::reference_free>>;
using ReferenceIteratorPtr =
    std::unique_ptr<git_reference_iterator, Deleter<git_reference_iterator, &Api::reference_iterator_free>>;
using OdbPtr = std::unique_ptr<git_odb, Deleter<git_odb, &Api::odb_free>>;
using OdbObjectPtr = std::unique_ptr<git_odb_object, Deleter<git_odb_object, &Api::odb_object_free>>;
using ConfigPtr = std::unique_ptr<git_config, Deleter<git_config, &Api::config_free>>;
using ConfigEntryPtr = std::unique_ptr<git_config_entry, Deleter<git_config_entry, &Api::config_entry_free>>;

// libgit2's description of the last failure on this thread.
inline QString lastErrorMessage()
{
    const git_error* error = api().error_last();
    return error && error->message ? QString::fromUtf8(error->message) : QStringLiteral("unknown libgit2 error");
}

} // namespace ledgerly::git
