#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ledgerly {

// The threads the pulls of one Git source run on, one a pull. libgit2 keeps state for each thread that used it
// and frees it when that thread ends while libgit2 is still initialised; a pooled thread outlives the library
// and leaks it. So each pull gets a thread of its own, joined once it has ended, and destruction asks running
// work to stop (stopRequested) and joins every thread, before the owner lets go of libgit2.
class GitPullThreads final
{
public:
    GitPullThreads() = default;
    ~GitPullThreads();

    GitPullThreads(const GitPullThreads&) = delete;
    GitPullThreads& operator=(const GitPullThreads&) = delete;

    // Runs work on a new thread. Thread-safe.
    void start(std::function<void()> work);
    // Set when the owner is being destroyed: work should end as soon as it can. Thread-safe.
    std::shared_ptr<const std::atomic<bool>> stopFlag() const { return m_stop; }

private:
    struct Worker
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    // Joins the threads whose work has ended. Called with m_mutex held.
    void joinEnded();

    std::shared_ptr<std::atomic<bool>> m_stop = std::make_shared<std::atomic<bool>>(false);
    std::mutex m_mutex;
    std::vector<Worker> m_workers;
};

} // namespace ledgerly
