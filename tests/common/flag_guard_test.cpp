/*
 * Checks that FlagGuard sets a shared atomic flag only when it was clear. It then clears the flag
 * again on scope exit, on an exception, on reassignment or on release.
 */
#include "common/flag_guard.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace vorlen {
namespace {

TEST(FlagGuard, TakesAClearFlagOnlyAndGivesItBackOnEveryPath) {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    {
        auto first = FlagGuard::take(flag);
        ASSERT_TRUE(first.has_value());
        EXPECT_TRUE(flag->load());
        EXPECT_FALSE(FlagGuard::take(flag).has_value());
        EXPECT_TRUE(flag->load()) << "a refused take leaves the holder's flag alone";

        // Moving hands the flag on: the moved-from guard gives nothing back.
        FlagGuard moved = std::move(*first);
        // Resetting the moved-from guard must not clear the flag, which `moved` still holds.
        first.reset();
        EXPECT_TRUE(flag->load());
    }
    EXPECT_FALSE(flag->load());

    auto throwing = [&flag] {
        auto held = FlagGuard::take(flag);
        throw std::runtime_error("work failed");
    };
    EXPECT_THROW(throwing(), std::runtime_error);
    // Unwinding destroyed the guard, and that cleared the flag.
    EXPECT_FALSE(flag->load());
}

TEST(FlagGuard, AssigningReleasesTheFlagHeldBefore) {
    auto a = std::make_shared<std::atomic<bool>>(false);
    auto b = std::make_shared<std::atomic<bool>>(false);
    auto guard = FlagGuard::take(a);
    ASSERT_TRUE(guard.has_value());
    *guard = std::move(*FlagGuard::take(b));
    EXPECT_FALSE(a->load());
    EXPECT_TRUE(b->load());
    guard->release();
    EXPECT_FALSE(b->load());
}

}  // namespace
}  // namespace vorlen
