#pragma once

// The running launcher's side of the hand-over. Every later start that
// connects is served at once, each against its own deadline, so a connection
// that sends nothing, or only part of the message, holds up no other start.

#include <sys/types.h>

#include <functional>
#include <optional>

namespace vorlen::platform {

// The user at the other end of a connection, or nothing when it cannot be told.
using PeerUid = std::function<std::optional<uid_t>(int socket_fd)>;

// Accepts connections on `listener` and answers each later start that sends
// the activation, then calls `on_hand_over` for it; returns once `stop` is
// readable or polling fails. A connection from another user, or one that
// does not send the activation in time, is closed unanswered. When accepting
// fails (out of descriptors), the listener is left alone for a moment
// instead of polled again at once, and accepting resumes after.
void serve_hand_overs(int listener, int stop, const PeerUid& peer_uid, const std::function<void()>& on_hand_over);

}  // namespace vorlen::platform
