#include "platform/hand_over_listener.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/hand_over_exchange.h"
#include "platform/unique_fd.h"

namespace vorlen::platform {
namespace {

// Connections served at once; further ones wait in the listen backlog until
// one of these ends, so a flood of them cannot use up descriptors.
constexpr std::size_t kMaxConnections = 16;

// When accepting fails (typically the process is out of descriptors), the
// connection stays queued and the socket readable: polling it again at once
// would only spin. It is left alone this long, well inside the time a later
// start waits, while connections already taken are still served.
constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(200);

// A later start whose activation is still on its way.
struct Connection {
    UniqueFd socket;
    std::string received;
    HandOverClock::time_point deadline;
};

// Until the earliest connection's deadline or the end of an accept pause;
// for ever when there is neither.
int poll_timeout(const std::vector<Connection>& connections, std::optional<HandOverClock::time_point> accept_again) {
    std::optional<HandOverClock::time_point> earliest = accept_again;
    for (const Connection& connection : connections)
        if (!earliest || connection.deadline < *earliest) earliest = connection.deadline;
    return earliest ? poll_timeout_until(*earliest) : -1;
}

// Takes what arrived on `connection`, answers a complete activation, and
// tells whether the connection is still worth waiting on.
bool still_open(Connection& connection, bool readable, const std::function<void()>& on_hand_over) {
    if (readable && !receive_more(connection.socket.get(), connection.received, kHandOverActivate.size())) {
        if (connection.received == kHandOverActivate) {
            send_all(connection.socket.get(), kHandOverAccepted);
            if (on_hand_over) on_hand_over();
        }
        return false;
    }
    return HandOverClock::now() < connection.deadline;
}

}  // namespace

void serve_hand_overs(int listener, int stop, const PeerUid& peer_uid, const std::function<void()>& on_hand_over) {
    std::vector<Connection> connections;
    std::vector<pollfd> fds;
    std::optional<HandOverClock::time_point> accept_again;
    for (;;) {
        if (accept_again && HandOverClock::now() >= *accept_again) accept_again.reset();
        fds.clear();
        fds.push_back({stop, POLLIN, 0});
        // A negative descriptor is skipped: a full table, or a pause after a
        // failed accept, leaves the listener be.
        const bool accepting = connections.size() < kMaxConnections && !accept_again;
        fds.push_back({accepting ? listener : -1, POLLIN, 0});
        for (const Connection& connection : connections) fds.push_back({connection.socket.get(), POLLIN, 0});
        if (::poll(fds.data(), fds.size(), poll_timeout(connections, accept_again)) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents != 0) return;

        std::vector<Connection> unfinished;
        for (std::size_t i = 0; i < connections.size(); ++i) {
            if (still_open(connections[i], fds[i + 2].revents != 0, on_hand_over))
                unfinished.push_back(std::move(connections[i]));
        }
        connections = std::move(unfinished);

        if ((fds[1].revents & POLLIN) == 0) continue;
        UniqueFd client(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!client) {
            if (errno != EINTR) accept_again = HandOverClock::now() + kAcceptRetryDelay;
            continue;
        }
        std::optional<uid_t> uid = peer_uid(client.get());
        // Another user's process may reach the socket only through a
        // mistake in the folder's permissions; it gets nothing.
        if (!uid || *uid != ::getuid()) continue;
        connections.push_back({std::move(client), {}, HandOverClock::now() + kHandOverExchangeTimeout});
    }
}

}  // namespace vorlen::platform
