/*
 * Carries the short socket exchange. send_all pushes out a whole message. receive_more takes one
 * non-blocking chunk. read_message polls, then calls receive_more, until the deadline passes, the
 * limit is reached or the stream ends.
 */
#include "platform/hand_over_exchange.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace vorlen::platform {

int poll_timeout_until(HandOverClock::time_point deadline) {
    // Rounding up turns 0.4 ms left into 1 ms rather than 0, which would make poll return before
    // the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - HandOverClock::now()).count();
    // A passed deadline gives a negative count, clamped to 0; a distant one is capped at INT_MAX
    // to fit poll's int.
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, std::numeric_limits<int>::max()));
}

bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool receive_more(int fd, std::string& message, std::size_t limit) {
    char buffer[64];
    for (;;) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;  // nothing ready yet
        if (n == 0) return false;
        message.append(buffer, static_cast<std::size_t>(n));
        // Takes one chunk per call and returns true, so the caller goes back to poll while the
        // limit is not reached.
        return message.size() < limit;
    }
}

std::string read_message(int fd, std::size_t limit, HandOverClock::time_point deadline) {
    std::string message;
    // A limit of 0 reads nothing and returns an empty message.
    for (bool more = limit > 0; more;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, poll_timeout_until(deadline));
        if (ready < 0 && errno == EINTR) continue;
        // poll returns 0 once the deadline passes; whatever has arrived so far is returned.
        if (ready <= 0) break;
        more = receive_more(fd, message, limit);
    }
    return message;
}

}  // namespace vorlen::platform
