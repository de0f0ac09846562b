#pragma once

// A taken flag. Work that must run alone (an operation, a release check, a
// launcher update check) marks itself with a shared atomic flag; the guard
// gives the flag back on every path of its holder, exceptions included, and
// moves into the work it starts elsewhere.

#include <atomic>
#include <memory>
#include <optional>

namespace vorlen {

class [[nodiscard]] FlagGuard {
public:
    // Sets `flag` when it was clear; nothing when someone else holds it.
    static std::optional<FlagGuard> take(std::shared_ptr<std::atomic<bool>> flag) {
        bool clear = false;
        if (!flag->compare_exchange_strong(clear, true)) return std::nullopt;
        return FlagGuard(std::move(flag));
    }

    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;
    FlagGuard(FlagGuard&& other) noexcept = default;
    FlagGuard& operator=(FlagGuard&& other) noexcept {
        if (this != &other) {
            release();
            flag_ = std::move(other.flag_);
        }
        return *this;
    }
    ~FlagGuard() { release(); }

    // Gives the flag back now; the guard then holds nothing.
    void release() noexcept {
        if (flag_) {
            flag_->store(false);
            flag_.reset();
        }
    }

private:
    explicit FlagGuard(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}

    std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace vorlen
