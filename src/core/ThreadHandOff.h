#pragma once

// ThreadSanitizer sees no synchronisation inside Qt: Qt is not built with it, and its mutexes are futexes that
// no interceptor catches. Work handed to another thread through a Qt queue (a queued call, the thread pool)
// then looks like a race between what one thread wrote before and what the other reads after. These tell
// ThreadSanitizer of the ordering that the queue's own mutex gives. Without ThreadSanitizer they are nothing.

#if defined(__SANITIZE_THREAD__)
#define LEDGERLY_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LEDGERLY_THREAD_SANITIZER 1
#endif
#endif

#ifdef LEDGERLY_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

#include <type_traits>
#include <utility>

namespace ledgerly::ThreadHandOff {

// The queues whose mutex orders a hand-off.
enum class Queue
{
    EventLoop,  // queued calls and posted events
    ThreadPool, // QThreadPool::start
};

namespace detail {
// Only their addresses matter: one synchronisation object per queue for ThreadSanitizer.
inline constexpr char tokens[2] = {};
} // namespace detail

inline void handOver([[maybe_unused]] Queue queue)
{
#ifdef LEDGERLY_THREAD_SANITIZER
    __tsan_release(const_cast<char*>(&detail::tokens[int(queue)]));
#endif
}

inline void takeOver([[maybe_unused]] Queue queue)
{
#ifdef LEDGERLY_THREAD_SANITIZER
    __tsan_acquire(const_cast<char*>(&detail::tokens[int(queue)]));
#endif
}

// fn, to be queued through queue: it hands over each time it is copied or moved, which Qt does last when
// it stores the work in its queue (after that, only Qt writes, and ThreadSanitizer does not look there), and
// takes over when called, before it reads anything.
template <Queue queue, typename Fn>
class HandedOver
{
public:
    explicit HandedOver(Fn fn)
        : m_fn(std::move(fn))
    {}
    HandedOver(const HandedOver& other)
        : m_fn(other.m_fn)
    {
        handOver(queue);
    }
    HandedOver(HandedOver&& other) noexcept
        : m_fn(std::move(other.m_fn))
    {
        handOver(queue);
    }
    HandedOver& operator=(const HandedOver&) = delete;
    HandedOver& operator=(HandedOver&&) = delete;
    ~HandedOver() = default;

    void operator()()
    {
        takeOver(queue);
        m_fn();
    }

private:
    Fn m_fn;
};

template <Queue queue, typename Fn>
HandedOver<queue, std::decay_t<Fn>> handedOver(Fn&& fn)
{
    return HandedOver<queue, std::decay_t<Fn>>(std::forward<Fn>(fn));
}

} // namespace ledgerly::ThreadHandOff
