#pragma once

#include "integrations/ServicePage.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QUrl>
#include <optional>

namespace ledgerly {

// Answers kept in memory for the rest of the run with their ETag, by address, so that the next request for
// one can carry If-None-Match: an unchanged page then comes back as 304, without its body and, at GitHub,
// without costing any of the rate limit. Thread-safe.
class EtagCache final
{
public:
    struct Page
    {
        QByteArray etag;
        ServicePage page;
    };

    // The page last kept for url, if any.
    std::optional<Page> page(const QUrl& url) const;
    // Keeps page as url's answer with its etag; an empty etag keeps nothing.
    void store(const QUrl& url, Page page);

private:
    mutable QMutex m_mutex;
    QHash<QUrl, Page> m_pages;
};

} // namespace ledgerly
