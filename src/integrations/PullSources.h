#pragma once

#include "journal/PullSource.h"

namespace ledgerly {

class GitSource;
class IntegrationStore;

// What a pull asks: the installed integrations, then the Git source once it has a folder to read. Neither is
// owned; both must outlive the list. GUI thread only.
class PullSources final : public PullSourceList
{
public:
    PullSources(const IntegrationStore* integrationStore, GitSource* gitSource);

    QList<PullSource*> pullSources() const override;

private:
    const IntegrationStore* m_integrationStore;
    GitSource* m_gitSource;
};

} // namespace ledgerly
