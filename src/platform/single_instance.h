#pragma once

// One running launcher per user. The first start holds a lock file and
// listens on a Unix socket beside it; a later start finds the lock taken,
// connects, hands over and ends, and the running launcher is told through a
// callback so it can bring its window to the front.
//
// The socket lives in $XDG_RUNTIME_DIR, or in a private folder
// "/tmp/vorlen-<uid>" (mode 0700) when that is not set. Both ends check that
// the other side runs as the same user. A socket left behind by a crash is
// replaced: the lock dies with its process. The socket exists only while the
// running launcher serves it; should its serving thread end, the socket goes
// with it and later starts stop waiting once their time is up.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/expected.h"
#include "platform/environment.h"

namespace vorlen::platform {

// How long a later start tries to reach the running launcher, connecting and
// the exchange included.
inline constexpr std::chrono::seconds kHandOverPatience{5};

struct SingleInstanceOptions {
    // Names the lock and socket files: "<name>.lock", "<name>.sock".
    std::string name;
    // Where $XDG_RUNTIME_DIR is read from; empty: the process's environment.
    EnvironmentLookup environment;
    // The shared folder that holds the private fallback folder "vorlen-<uid>"
    // when $XDG_RUNTIME_DIR is unset or unusable.
    std::string shared_temporary = "/tmp";
    // The user at the other end of a connection, or nothing when it cannot be
    // told. Empty: SO_PEERCRED. Tests replace it to play a foreign user.
    std::function<std::optional<uid_t>(int socket_fd)> peer_uid;
};

class SingleInstance {
public:
    // Called on a background thread of the running instance, once for every
    // later start that handed over. Keep it short; marshal to the UI thread.
    using SecondStartCallback = std::function<void()>;

    // Becomes the running instance (handed_over() false: keep the object
    // alive as long as the process runs) or hands over to the one that runs
    // (handed_over() true: the caller ends with status 0). Never waits much
    // longer than kHandOverPatience: a running one that holds the instance
    // but does not answer by then (frozen, or no longer serving) counts as
    // handed over too, with unanswered() telling why.
    static Expected<SingleInstance> claim(SingleInstanceOptions options, SecondStartCallback on_second_start);

    SingleInstance(SingleInstance&&) noexcept;
    SingleInstance& operator=(SingleInstance&&) noexcept;
    ~SingleInstance();

    [[nodiscard]] bool handed_over() const { return state_ == nullptr; }
    // Why the running launcher was not reached, when it was not.
    [[nodiscard]] const std::optional<Error>& unanswered() const { return unanswered_; }

    struct State;

private:
    explicit SingleInstance(std::unique_ptr<State> state, std::optional<Error> unanswered = std::nullopt);
    std::unique_ptr<State> state_;
    std::optional<Error> unanswered_;
};

}  // namespace vorlen::platform
