#include "core/CancellationToken.h"

#include <condition_variable>
#include <mutex>

namespace ledgerly {

namespace {

const QString cancelledDomain = QStringLiteral("Ledgerly.Cancelled");

} // namespace

struct CancellationToken::Scope::State
{
    std::mutex mutex;
    std::condition_variable left;
    bool cancelled = false;
    int inside = 0;
};

CancellationToken::Scope::Scope(std::shared_ptr<State> state)
    : m_state(std::move(state))
{}

CancellationToken::Scope::Scope(Scope&& other) noexcept
    : m_state(std::move(other.m_state))
{}

CancellationToken::Scope::~Scope()
{
    if (!m_state)
        return;
    std::lock_guard lock(m_state->mutex);
    if (--m_state->inside == 0)
        m_state->left.notify_all();
}

CancellationToken::CancellationToken()
    : m_state(std::make_shared<Scope::State>())
{}

bool CancellationToken::isCancelled() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->cancelled;
}

CancellationToken::Scope CancellationToken::enter() const
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->cancelled)
        return Scope(nullptr);
    ++m_state->inside;
    return Scope(m_state);
}

void CancellationToken::cancel()
{
    std::lock_guard lock(m_state->mutex);
    m_state->cancelled = true;
}

void CancellationToken::cancelAndWait()
{
    std::unique_lock lock(m_state->mutex);
    m_state->cancelled = true;
    m_state->left.wait(lock, [this] { return m_state->inside == 0; });
}

Error CancellationToken::cancelledError()
{
    return Error(cancelledDomain, 1, QStringLiteral("The work was cancelled."));
}

bool CancellationToken::isCancelledError(const Error& error)
{
    return error.domain() == cancelledDomain;
}

} // namespace ledgerly
