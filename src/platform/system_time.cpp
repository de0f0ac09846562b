/*
 * Converts CLOCK_REALTIME readings into counts of 100-nanosecond intervals since 1601.
 */
#include "platform/system_time.h"

namespace vorlen::platform {

std::uint64_t intervals_since_1601(const struct timespec& realtime) {
    constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;
    const std::int64_t seconds = static_cast<std::int64_t>(realtime.tv_sec) + kSecondsFrom1601To1970;
    if (seconds < 0) return 0;
    // Seconds are scaled by 10,000,000 and nanoseconds divided by 100; for example, the Unix epoch
    // plus 1.5 s gives 116444736015000000.
    return static_cast<std::uint64_t>(seconds) * 10'000'000ULL + static_cast<std::uint64_t>(realtime.tv_nsec) / 100;
}

std::uint64_t precise_system_time() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return intervals_since_1601(now);
}

}  // namespace vorlen::platform
