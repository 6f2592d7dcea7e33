#pragma once

#include "platform/oauth2/TokenStore.h"

#include <QHash>

namespace ledgerly {

// Tokens kept for this run only: for tests, and where no keyring can keep them. Reads answer at once.
class InMemoryTokenStore final : public TokenStore
{
public:
    void read(const QString& name, ReadCompletion done) override;
    void write(const QString& name, const TokenSet& tokens) override;
    void remove(const QString& name) override;

    // The tokens kept for name, if any.
    std::optional<TokenSet> tokens(const QString& name) const;

private:
    QHash<QString, TokenSet> m_tokens;
};

} // namespace ledgerly
