#pragma once

#include "core/Error.h"

#include <optional>
#include <utility>
#include <variant>

namespace ledgerly {

// The outcome of work that can fail: a value of T, or an Error.
template <typename T>
class [[nodiscard]] Result
{
public:
    Result(T value)
        : m_state(std::in_place_index<0>, std::move(value))
    {}
    Result(Error error)
        : m_state(std::in_place_index<1>, std::move(error))
    {}

    static Result success(T value) { return Result(std::move(value)); }
    static Result failure(Error error) { return Result(std::move(error)); }

    bool isSuccess() const { return m_state.index() == 0; }
    bool isFailure() const { return !isSuccess(); }

    const T& value() const& { return std::get<0>(m_state); }
    T& value() & { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    const Error& error() const { return std::get<1>(m_state); }

private:
    std::variant<T, Error> m_state;
};

// The outcome of work that yields nothing but can fail.
template <>
class [[nodiscard]] Result<void>
{
public:
    Result() = default;
    Result(Error error)
        : m_error(std::move(error))
    {}

    static Result success() { return {}; }
    static Result failure(Error error) { return Result(std::move(error)); }

    bool isSuccess() const { return !m_error.has_value(); }
    bool isFailure() const { return m_error.has_value(); }
    const Error& error() const { return *m_error; }

private:
    std::optional<Error> m_error;
};

template <typename T>
struct IsResult : std::false_type
{
};
template <typename T>
struct IsResult<Result<T>> : std::true_type
{
    using ValueType = T;
};

} // namespace ledgerly
