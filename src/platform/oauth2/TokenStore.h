#pragma once

#include "platform/oauth2/TokenSet.h"

#include <QString>
#include <functional>
#include <optional>

namespace ledgerly {

// Where the tokens of every service are kept between runs, one item per service name. GUI thread only.
class TokenStore
{
public:
    using ReadCompletion = std::function<void(std::optional<TokenSet> tokens)>;

    virtual ~TokenStore() = default;

    // Reads the tokens of name. done is called once, on the GUI thread: at once or later (a locked keyring may
    // first ask for its password), never by blocking the caller; with nullopt when none are stored. A write or
    // remove of name after the read started wins over what the read finds.
    virtual void read(const QString& name, ReadCompletion done) = 0;
    // Keeps tokens for name; a read that follows finds them at once.
    virtual void write(const QString& name, const TokenSet& tokens) = 0;
    // Forgets the tokens of name.
    virtual void remove(const QString& name) = 0;

protected:
    TokenStore() = default;
    TokenStore(const TokenStore&) = default;
    TokenStore& operator=(const TokenStore&) = default;
};

} // namespace ledgerly
