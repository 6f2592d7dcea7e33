#include "platform/oauth2/InMemoryTokenStore.h"

namespace ledgerly {

void InMemoryTokenStore::read(const QString& name, ReadCompletion done)
{
    done(tokens(name));
}

void InMemoryTokenStore::write(const QString& name, const TokenSet& tokens)
{
    m_tokens.insert(name, tokens);
}

void InMemoryTokenStore::remove(const QString& name)
{
    m_tokens.remove(name);
}

std::optional<TokenSet> InMemoryTokenStore::tokens(const QString& name) const
{
    if (const auto found = m_tokens.constFind(name); found != m_tokens.constEnd())
        return *found;
    return std::nullopt;
}

} // namespace ledgerly
