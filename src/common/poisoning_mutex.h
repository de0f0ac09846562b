#pragma once

// A value behind a mutex that refuses further use once a holder ended
// abnormally (an exception left the locked section): the value may be half
// updated, so readers get nothing rather than a torn state.

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace vorlen {

template <typename T>
class PoisoningMutex {
public:
    explicit PoisoningMutex(T value) : value_(std::move(value)) {}

    // Runs `fn` on the value under the lock and returns its result, or
    // nothing when the mutex is poisoned. An exception from `fn` poisons the
    // mutex and goes on to the caller.
    template <typename Fn>
    auto with_lock(Fn&& fn) -> std::optional<std::invoke_result_t<Fn, T&>> {
        std::lock_guard lock(mutex_);
        if (poisoned_) return std::nullopt;
        try {
            return std::forward<Fn>(fn)(value_);
        } catch (...) {
            poisoned_ = true;
            throw;
        }
    }

    [[nodiscard]] bool poisoned() const {
        std::lock_guard lock(mutex_);
        return poisoned_;
    }

private:
    mutable std::mutex mutex_;
    bool poisoned_ = false;
    T value_;
};

}  // namespace vorlen
