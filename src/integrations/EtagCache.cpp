#include "integrations/EtagCache.h"

#include <QMutexLocker>

namespace ledgerly {

std::optional<EtagCache::Page> EtagCache::page(const QUrl& url) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_pages.constFind(url);
    if (it == m_pages.constEnd())
        return std::nullopt;
    return *it;
}

void EtagCache::store(const QUrl& url, Page page)
{
    if (page.etag.isEmpty())
        return;
    QMutexLocker lock(&m_mutex);
    m_pages.insert(url, std::move(page));
}

} // namespace ledgerly
