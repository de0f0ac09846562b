#pragma once

// The few bytes a later start and the running launcher exchange over the
// single-instance socket: the later start sends "activate", the running one
// answers "ok". Neither side waits longer than kHandOverExchangeTimeout.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace vorlen::platform {

inline constexpr std::string_view kHandOverActivate = "activate\n";
inline constexpr std::string_view kHandOverAccepted = "ok\n";
inline constexpr std::chrono::seconds kHandOverExchangeTimeout{5};

using HandOverClock = std::chrono::steady_clock;

// What is left until `deadline`, as poll's timeout: whole milliseconds
// rounded up, 0 once it has passed.
int poll_timeout_until(HandOverClock::time_point deadline);

// Sends all of `bytes`; false when the connection fails or would block.
bool send_all(int fd, std::string_view bytes);

// Takes what `fd` has ready into `message`, without waiting. False once no
// more is wanted or coming: `limit` bytes arrived, the stream ended or failed.
bool receive_more(int fd, std::string& message, std::size_t limit);

// Reads until end of stream, `limit` bytes, or the deadline. A signal that
// interrupts the wait does not end it; the wait goes on for the time left.
std::string read_message(int fd, std::size_t limit, HandOverClock::time_point deadline);

}  // namespace vorlen::platform
