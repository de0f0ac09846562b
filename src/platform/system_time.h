#pragma once

// The system time in the form the error journal records: 100-nanosecond
// intervals since 1601-01-01 00:00 UTC.

#include <cstdint>
#include <ctime>

namespace vorlen::platform {

// Intervals between 1601-01-01 and the Unix epoch.
inline constexpr std::uint64_t kIntervalsFrom1601To1970 = 116'444'736'000'000'000ULL;

// Converts a CLOCK_REALTIME reading; times before 1601 give 0.
std::uint64_t intervals_since_1601(const struct timespec& realtime);

// The current time, as precisely as the clock gives it.
std::uint64_t precise_system_time();

}  // namespace vorlen::platform
