#include "integrations/GitPullThreads.h"

#include <algorithm>

namespace ledgerly {

GitPullThreads::~GitPullThreads()
{
    m_stop->store(true);
    const std::lock_guard lock(m_mutex);
    for (Worker& worker : m_workers)
        worker.thread.join();
}

void GitPullThreads::start(std::function<void()> work)
{
    const std::lock_guard lock(m_mutex);
    joinEnded();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    m_workers.push_back(Worker{std::thread([work = std::move(work), ended]() mutable {
                                   work();
                                   // Whatever the work held goes before the thread is counted as ended.
                                   work = nullptr;
                                   ended->store(true);
                               }),
                               ended});
}

void GitPullThreads::joinEnded()
{
    const auto end =
        std::partition(m_workers.begin(), m_workers.end(), [](const Worker& worker) { return !worker.ended->load(); });
    for (auto it = end; it != m_workers.end(); ++it)
        it->thread.join();
    m_workers.erase(end, m_workers.end());
}

} // namespace ledgerly
