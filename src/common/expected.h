#pragma once

// Expected<T>: a value or the Error that prevented it, in the manner of
// LLVM's Expected. Expected<void> carries success or an Error.

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "common/error.h"

namespace vorlen {

template <typename T>
class [[nodiscard]] Expected {
public:
    Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}      // NOLINT(google-explicit-constructor)
    Expected(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT(google-explicit-constructor)

    [[nodiscard]] bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        assert(ok());
        return std::get<0>(state_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(state_);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(state_));
    }

    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    Error& error() & {
        assert(!ok());
        return std::get<1>(state_);
    }
    const Error& error() const& {
        assert(!ok());
        return std::get<1>(state_);
    }
    Error&& error() && {
        assert(!ok());
        return std::get<1>(std::move(state_));
    }

private:
    std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Expected<void> {
public:
    Expected() = default;
    Expected(Error error) : error_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

    [[nodiscard]] bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }

    Error& error() & {
        assert(!ok());
        return *error_;
    }
    const Error& error() const& {
        assert(!ok());
        return *error_;
    }
    Error&& error() && {
        assert(!ok());
        return std::move(*error_);
    }

private:
    std::optional<Error> error_;
};

// The success value of Expected<void>.
inline Expected<void> success() { return {}; }

}  // namespace vorlen

// Evaluates `expr` (an Expected); on failure returns its error from the
// enclosing function.
#define VORLEN_TRY(expr)                                                            \
    do {                                                                            \
        auto vorlen_try_result_ = (expr);                                           \
        if (!vorlen_try_result_.ok()) return std::move(vorlen_try_result_).error(); \
    } while (false)

// Declares `var` from the value of `expr` (an Expected), or returns its
// error from the enclosing function.
#define VORLEN_TRY_ASSIGN(var, expr)                                      \
    auto var##_expected_ = (expr);                                        \
    if (!var##_expected_.ok()) return std::move(var##_expected_).error(); \
    auto var = std::move(var##_expected_).value()
