#pragma once

// Future<T> is not QFuture: it is a recipe, not a running task. Nothing runs until it is observed, and each
// observation runs the work again from the start (observe twice, fetch twice). Hold the Result, not the
// Future, when one answer is to be shared.

#include "core/CancellationToken.h"
#include "core/Result.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

namespace ledgerly {

// A description of work that finishes later with a Result<T>. It holds no state, so copies are independent.
// Completions run on whatever thread the work reports on.
template <typename T>
class Future
{
public:
    using ValueType = T;
    using Completion = std::function<void(Result<T>)>;
    using Operation = std::function<void(Completion)>;

    explicit Future(Operation operation)
        : m_operation(std::move(operation))
    {}

    static Future fromResult(Result<T> result)
    {
        return Future([result = std::move(result)](const Completion& completion) { completion(result); });
    }
    static Future fromValue(T value) { return fromResult(Result<T>(std::move(value))); }
    static Future fromError(Error error) { return fromResult(Result<T>(std::move(error))); }

    // Starts the work; completion is called once with its result.
    void observe(Completion completion) const { m_operation(std::move(completion)); }

    // Starts the work; exactly one of the two handlers is called, once.
    void observe(std::function<void(T)> onSuccess, std::function<void(Error)> onFailure) const
    {
        observe([onSuccess = std::move(onSuccess), onFailure = std::move(onFailure)](Result<T> result) {
            if (result.isSuccess())
                onSuccess(std::move(result).value());
            else
                onFailure(result.error());
        });
    }

    // A future of the transformed value. The transform returns a U, or a Result<U> whose failure fails the
    // future; it is not called when this future fails.
    template <typename F>
    auto map(F transform) const
    {
        using Returned = std::invoke_result_t<F, T>;
        if constexpr (IsResult<Returned>::value) {
            using U = typename IsResult<Returned>::ValueType;
            return Future<U>([operation = m_operation, transform](typename Future<U>::Completion completion) {
                operation([transform, completion = std::move(completion)](Result<T> result) {
                    if (result.isFailure())
                        completion(result.error());
                    else
                        completion(transform(std::move(result).value()));
                });
            });
        } else {
            using U = Returned;
            return Future<U>([operation = m_operation, transform](typename Future<U>::Completion completion) {
                operation([transform, completion = std::move(completion)](Result<T> result) {
                    if (result.isFailure())
                        completion(result.error());
                    else
                        completion(Result<U>(transform(std::move(result).value())));
                });
            });
        }
    }

    // A future that continues with the future the transform makes of this one's value.
    template <typename F>
    auto flatMap(F transform) const
    {
        using Next = std::invoke_result_t<F, T>;
        using U = typename Next::ValueType;
        return Future<U>([operation = m_operation, transform](typename Future<U>::Completion completion) {
            operation([transform, completion = std::move(completion)](Result<T> result) {
                if (result.isFailure())
                    completion(result.error());
                else
                    transform(std::move(result).value()).observe(completion);
            });
        });
    }

    // map for a transform that uses an object which may go away: the transform runs inside token, and the
    // future fails with CancellationToken::cancelledError() instead once token is cancelled.
    template <typename F>
    auto map(CancellationToken token, F transform) const
    {
        using Returned = std::invoke_result_t<F, T>;
        if constexpr (IsResult<Returned>::value) {
            return map([token = std::move(token), transform](T value) -> Returned {
                const CancellationToken::Scope scope = token.enter();
                if (!scope)
                    return CancellationToken::cancelledError();
                return transform(std::move(value));
            });
        } else {
            return map([token = std::move(token), transform](T value) -> Result<Returned> {
                const CancellationToken::Scope scope = token.enter();
                if (!scope)
                    return CancellationToken::cancelledError();
                return Result<Returned>(transform(std::move(value)));
            });
        }
    }

    // flatMap for a transform that uses an object which may go away, as map above. Only the making of the next
    // future runs inside token: work that the next future starts guards itself.
    template <typename F>
    auto flatMap(CancellationToken token, F transform) const
    {
        using Next = std::invoke_result_t<F, T>;
        return flatMap([token = std::move(token), transform](T value) -> Next {
            const CancellationToken::Scope scope = token.enter();
            if (!scope)
                return Next::fromError(CancellationToken::cancelledError());
            return transform(std::move(value));
        });
    }

    // Runs all futures side by side. Succeeds with every value in the order of the list, or fails with the
    // first failure to arrive; whatever arrives after that is dropped.
    static Future<std::vector<T>> whenAll(std::vector<Future> futures)
    {
        return Future<std::vector<T>>(
            [futures = std::move(futures)](typename Future<std::vector<T>>::Completion completion) {
                if (futures.empty()) {
                    completion(std::vector<T>{});
                    return;
                }
                struct State
                {
                    std::mutex mutex;
                    std::vector<std::optional<T>> values;
                    std::size_t outstanding = 0;
                    bool failed = false;
                };
                auto state = std::make_shared<State>();
                state->values.resize(futures.size());
                state->outstanding = futures.size();
                auto shared = std::make_shared<typename Future<std::vector<T>>::Completion>(std::move(completion));
                for (std::size_t index = 0; index < futures.size(); ++index) {
                    futures[index].observe([state, shared, index](Result<T> result) {
                        std::unique_lock lock(state->mutex);
                        if (state->failed)
                            return;
                        if (result.isFailure()) {
                            state->failed = true;
                            lock.unlock();
                            (*shared)(result.error());
                            return;
                        }
                        state->values[index] = std::move(result).value();
                        if (--state->outstanding > 0)
                            return;
                        std::vector<T> values;
                        values.reserve(state->values.size());
                        for (auto& value : state->values)
                            values.push_back(std::move(*value));
                        lock.unlock();
                        (*shared)(std::move(values));
                    });
                }
            });
    }

    // Observes all futures at once: each value goes to onSuccess, each error to onFailure, and completion is
    // called once, after the last handler, on the thread of the last future to finish (at once for none).
    static void observeAll(const std::vector<Future>& futures, std::function<void(T)> onSuccess,
                           std::function<void(Error)> onFailure, std::function<void()> completion)
    {
        if (futures.empty()) {
            completion();
            return;
        }
        struct Countdown
        {
            std::mutex mutex;
            std::size_t outstanding = 0;
        };
        auto countdown = std::make_shared<Countdown>();
        countdown->outstanding = futures.size();
        auto leave = [countdown, completion = std::move(completion)] {
            bool last = false;
            {
                std::lock_guard lock(countdown->mutex);
                last = --countdown->outstanding == 0;
            }
            if (last)
                completion();
        };
        for (const Future& future : futures) {
            future.observe(
                [onSuccess, leave](T value) {
                    onSuccess(std::move(value));
                    leave();
                },
                [onFailure, leave](Error error) {
                    onFailure(std::move(error));
                    leave();
                });
        }
    }

private:
    Operation m_operation;
};

} // namespace ledgerly
