#pragma once

#include "core/Error.h"

#include <memory>

namespace ledgerly {

// Lets work on other threads end before what it uses goes away. Each step of the work that touches its owner
// enters the token first and leaves when it returns; cancelAndWait() refuses every later entry and waits for
// the steps inside to leave. Copies share one state; every member is thread-safe.
class CancellationToken
{
public:
    // A step inside the token, for as long as the scope lives. False when the token was cancelled.
    class Scope
    {
    public:
        Scope(Scope&& other) noexcept;
        Scope& operator=(Scope&&) = delete;
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        ~Scope();

        explicit operator bool() const { return m_state != nullptr; }

    private:
        friend class CancellationToken;
        struct State;
        explicit Scope(std::shared_ptr<State> state);
        std::shared_ptr<State> m_state;
    };

    CancellationToken();

    bool isCancelled() const;
    // Enters a step; test the scope before going on.
    [[nodiscard]] Scope enter() const;
    // Refuses every later step; the steps inside run on.
    void cancel();
    // Refuses every later step and returns once the steps inside have left. Never call it from inside a step.
    void cancelAndWait();

    // The failure of work that was cancelled.
    static Error cancelledError();
    static bool isCancelledError(const Error& error);

private:
    std::shared_ptr<Scope::State> m_state;
};

} // namespace ledgerly
