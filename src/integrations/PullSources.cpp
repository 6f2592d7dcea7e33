#include "integrations/PullSources.h"

#include "integrations/GitConfiguration.h"
#include "integrations/GitSource.h"
#include "integrations/IntegrationStore.h"

namespace ledgerly {

PullSources::PullSources(const IntegrationStore* integrationStore, GitSource* gitSource)
    : m_integrationStore(integrationStore)
    , m_gitSource(gitSource)
{
    Q_ASSERT(integrationStore && gitSource);
}

QList<PullSource*> PullSources::pullSources() const
{
    QList<PullSource*> sources = m_integrationStore->pullSources();
    // Without a folder the source has nothing to read, and its pull would only say so.
    if (!m_gitSource->configuration()->folders().isEmpty())
        sources << m_gitSource;
    return sources;
}

} // namespace ledgerly
