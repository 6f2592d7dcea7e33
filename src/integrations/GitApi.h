#pragma once

#include <QString>
#include <git2/commit.h>
#include <git2/common.h>
#include <git2/config.h>
#include <git2/errors.h>
#include <git2/global.h>
#include <git2/odb.h>
#include <git2/oid.h>
#include <git2/refs.h>
#include <git2/repository.h>

// libgit2's functions, looked up when Git is first used instead of linked: the library brings TLS, SSH and
// Kerberos libraries with it, and every start of Ledgerly would load them, most of them for nothing.
namespace ledgerly::git {

#define LEDGERLY_GIT_FUNCTIONS(X)                                                                                      \
    X(libgit2_init)                                                                                                    \
    X(libgit2_shutdown)                                                                                                \
    X(libgit2_opts)                                                                                                    \
    X(error_last)                                                                                                      \
    X(repository_open_ext)                                                                                             \
    X(repository_free)                                                                                                 \
    X(repository_odb)                                                                                                  \
    X(repository_is_shallow)                                                                                           \
    X(repository_head_detached)                                                                                        \
    X(repository_commondir)                                                                                            \
    X(reference_iterator_new)                                                                                          \
    X(reference_iterator_free)                                                                                         \
    X(reference_next)                                                                                                  \
    X(reference_free)                                                                                                  \
    X(reference_is_branch)                                                                                             \
    X(reference_is_remote)                                                                                             \
    X(reference_resolve)                                                                                               \
    X(reference_target)                                                                                                \
    X(reference_name_to_id)                                                                                            \
    X(odb_free)                                                                                                        \
    X(odb_read)                                                                                                        \
    X(odb_object_free)                                                                                                 \
    X(odb_object_type)                                                                                                 \
    X(odb_object_size)                                                                                                 \
    X(odb_object_data)                                                                                                 \
    X(commit_lookup)                                                                                                   \
    X(commit_free)                                                                                                     \
    X(commit_summary)                                                                                                  \
    X(commit_message_encoding)                                                                                         \
    X(oid_tostr)                                                                                                       \
    X(config_open_default)                                                                                             \
    X(config_free)                                                                                                     \
    X(config_get_entry)                                                                                                \
    X(config_entry_free)

// One pointer for each function, typed by libgit2's own declaration: api().commit_lookup is git_commit_lookup.
struct Api
{
#define LEDGERLY_GIT_POINTER(name) decltype(&::git_##name) name = nullptr;
    LEDGERLY_GIT_FUNCTIONS(LEDGERLY_GIT_POINTER)
#undef LEDGERLY_GIT_POINTER
};

// Loads libgit2 the first time it is asked for (safe from any thread); later calls answer at once. Null when
// the library or one of its functions could not be found, and then error says why.
const Api* loadApi(QString* error = nullptr);

// The loaded functions. Only for code that runs while a GitLibrary that loaded them lives.
const Api& api();

} // namespace ledgerly::git
