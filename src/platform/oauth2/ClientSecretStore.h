#pragma once

#include "core/Result.h"

#include <QString>
#include <functional>
#include <optional>

namespace ledgerly {

// Where the client secrets typed into the "Set up…" form are kept between runs, one item per key of the
// information dictionary ("GitHub Client Secret"), never in a file. GUI thread only.
class ClientSecretStore
{
public:
    // The secret; nullopt when none is kept; a failure when the keyring would not answer.
    using ReadCompletion = std::function<void(Result<std::optional<QString>> secret)>;
    using WriteCompletion = std::function<void(Result<void> written)>;

    virtual ~ClientSecretStore() = default;

    // done is called once, on the GUI thread: at once or later (a locked keyring may first ask for its
    // password), never by blocking the caller. A write of key after the read started wins over what it finds.
    virtual void readSecret(const QString& key, ReadCompletion done) = 0;
    // Replaces the secret of key; done is called once, when it is kept or was refused.
    virtual void writeSecret(const QString& key, const QString& secret, WriteCompletion done) = 0;

protected:
    ClientSecretStore() = default;
    ClientSecretStore(const ClientSecretStore&) = default;
    ClientSecretStore& operator=(const ClientSecretStore&) = default;
};

} // namespace ledgerly
