/*
 * Checks that a timespec from the realtime clock becomes a count of 100 ns intervals since 1601,
 * and that a live reading is of present-day size.
 */
#include "platform/system_time.h"

#include <string>

#include <gtest/gtest.h>

namespace vorlen::platform {
namespace {

TEST(SystemTime, CountsHundredNanosecondIntervalsSince1601) {
    struct Case {
        struct timespec realtime;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {{0, 0}, 116'444'736'000'000'000ULL},
        {{1, 99}, 116'444'736'010'000'000ULL},  // below 100 ns is dropped
        {{1, 250}, 116'444'736'010'000'002ULL},
        // 2026-01-01 00:00:00 UTC
        {{1'767'225'600, 0}, 134'116'992'000'000'000ULL},
        {{-11'644'473'601, 0}, 0},  // before 1601
    };
    // A second adds 10'000'000 intervals and 250 ns adds 2, so {1, 250} gives the epoch value plus
    // 10'000'002; a time before 1601 gives 0.
    for (const auto& c : cases) EXPECT_EQ(intervals_since_1601(c.realtime), c.expected);
}

// The 2026 case above already has 18 digits.
TEST(SystemTime, PresentDayReadingHasEighteenDigits) { EXPECT_EQ(std::to_string(precise_system_time()).size(), 18u); }

}  // namespace
}  // namespace vorlen::platform
