#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/environment.h"
#include "platform/hand_over_exchange.h"
#include "platform/hand_over_listener.h"
#include "platform/unique_fd.h"

namespace vorlen::platform {
namespace {

// Between attempts while the running instance sets up its socket, or while
// its accept queue is full.
constexpr auto kRetryPause = std::chrono::milliseconds(50);

using Fd = UniqueFd;

std::optional<uid_t> peer_uid_from_kernel(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return std::nullopt;
    return credentials.uid;
}

Expected<void> check_private_folder(const std::string& folder, bool owner_only) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0)
        return Error::from_errno().with_context("Cannot open the folder for the single-instance socket: " + folder);
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & (owner_only ? 077 : 022)) != 0)
        return Error("The folder for the single-instance socket is not private to this user: " + folder);
    return success();
}

Expected<std::string> socket_folder(const SingleInstanceOptions& options) {
    std::optional<std::string> runtime = options.environment("XDG_RUNTIME_DIR");
    if (runtime && runtime->starts_with('/') && check_private_folder(*runtime, false).ok()) return *runtime;
    // Anyone can create names in the shared folder, so the fallback must turn
    // out to be ours alone, whoever made it.
    std::string fallback = options.shared_temporary + "/vorlen-" + std::to_string(::getuid());
    if (::mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST)
        return Error::from_errno().with_context("Cannot create the folder for the single-instance socket: " + fallback);
    VORLEN_TRY(check_private_folder(fallback, true));
    return fallback;
}

Expected<sockaddr_un> socket_address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return Error("The single-instance socket path is too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// The listening socket together with its file. Both go at once, on every
// path, so no socket is left that nobody serves: a later start connecting to
// one would wait for an answer that never comes. Removing the file is safe
// because it is only ever held while the instance lock is ours.
class ListeningSocket {
public:
    ListeningSocket(Fd socket, std::string path) : socket_(std::move(socket)), path_(std::move(path)) {}
    ListeningSocket(ListeningSocket&&) noexcept = default;
    ListeningSocket& operator=(ListeningSocket&&) = delete;
    ListeningSocket(const ListeningSocket&) = delete;
    ListeningSocket& operator=(const ListeningSocket&) = delete;
    ~ListeningSocket() {
        if (socket_) ::unlink(path_.c_str());
    }

    [[nodiscard]] int get() const { return socket_.get(); }

private:
    Fd socket_;
    std::string path_;
};

}  // namespace

struct SingleInstance::State {
    Fd lock;
    Fd wake;
    PeerUid peer_uid;
    SecondStartCallback on_second_start;
    std::thread thread;

    // The socket is served for as long as it exists: when serving ends, by a
    // stop, a failed poll or a callback that throws, it closes.
    void serve(ListeningSocket socket) const {
        try {
            serve_hand_overs(socket.get(), wake.get(), peer_uid, on_second_start);
        } catch (...) {
            // A failing callback must not end the process. Later starts find
            // the socket gone and end on their own.
        }
    }

    ~State() {
        if (thread.joinable()) {
            std::uint64_t one = 1;
            [[maybe_unused]] ssize_t n = ::write(wake.get(), &one, sizeof one);
            thread.join();
        }
    }
};

SingleInstance::SingleInstance(std::unique_ptr<State> state, std::optional<Error> unanswered)
    : state_(std::move(state)), unanswered_(std::move(unanswered)) {}
SingleInstance::SingleInstance(SingleInstance&&) noexcept = default;
SingleInstance& SingleInstance::operator=(SingleInstance&&) noexcept = default;
SingleInstance::~SingleInstance() = default;

namespace {

enum class HandOver {
    done,
    try_again,   // nobody listens yet (or any more), or the queue is full
    unanswered,  // connected, but no answer
};

// Connects without blocking (done: connected): a running launcher that is
// frozen, or whose accept queue is full, would otherwise hold a blocking
// connect for ever.
Expected<HandOver> connect_until(int fd, const sockaddr_un& address, HandOverClock::time_point deadline) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return HandOver::done;
    if (errno == ECONNREFUSED || errno == ENOENT || errno == EAGAIN) return HandOver::try_again;
    // The connection is on its way (a signal may have interrupted its set-up):
    // wait for it to be made or to fail.
    if (errno != EINPROGRESS && errno != EINTR)
        return Error::from_errno().with_context("Cannot reach the running launcher");
    for (;;) {
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, poll_timeout_until(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return Error::from_errno().with_context("Cannot reach the running launcher");
        if (ready == 0) return HandOver::unanswered;
        break;
    }
    int failure = 0;
    socklen_t length = sizeof failure;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length) != 0)
        return Error::from_errno().with_context("Cannot reach the running launcher");
    if (failure == 0) return HandOver::done;
    if (failure == ECONNREFUSED || failure == ENOENT || failure == EAGAIN) return HandOver::try_again;
    return Error::from_os(failure).with_context("Cannot reach the running launcher");
}

Expected<HandOver> try_hand_over(const sockaddr_un& address, const PeerUid& peer_uid,
                                 HandOverClock::time_point deadline) {
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return Error::from_errno().with_context("Cannot create the single-instance socket");
    VORLEN_TRY_ASSIGN(connected, connect_until(fd.get(), address, deadline));
    if (connected != HandOver::done) return connected;
    std::optional<uid_t> uid = peer_uid(fd.get());
    if (!uid || *uid != ::getuid()) return Error("The running launcher belongs to another user.");
    if (!send_all(fd.get(), kHandOverActivate) ||
        read_message(fd.get(), kHandOverAccepted.size(), deadline) != kHandOverAccepted)
        return HandOver::unanswered;
    return HandOver::done;
}

Expected<std::unique_ptr<SingleInstance::State>> become_running_instance(Fd lock, const std::string& socket_path,
                                                                         const sockaddr_un& address, PeerUid peer_uid,
                                                                         SingleInstance::SecondStartCallback callback) {
    auto state = std::make_unique<SingleInstance::State>();
    state->lock = std::move(lock);
    state->peer_uid = std::move(peer_uid);
    state->on_second_start = std::move(callback);
    // Whatever sits at the path was left by an instance that no longer holds
    // the lock (a crash); replace it.
    if (::unlink(socket_path.c_str()) != 0 && errno != ENOENT)
        return Error::from_errno().with_context("Cannot remove the old single-instance socket");
    Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener) return Error::from_errno().with_context("Cannot create the single-instance socket");
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return Error::from_errno().with_context("Cannot bind the single-instance socket");
    ListeningSocket socket(std::move(listener), socket_path);
    if (::chmod(socket_path.c_str(), 0600) != 0 || ::listen(socket.get(), 8) != 0)
        return Error::from_errno().with_context("Cannot listen on the single-instance socket");
    state->wake = Fd(::eventfd(0, EFD_CLOEXEC));
    if (!state->wake) return Error::from_errno().with_context("Cannot create the single-instance wake-up");
    try {
        state->thread = std::thread([raw = state.get()](ListeningSocket serving) { raw->serve(std::move(serving)); },
                                    std::move(socket));
    } catch (const std::exception& e) {
        return Error(std::string("Cannot start the single-instance thread: ") + e.what());
    }
    return state;
}

}  // namespace

Expected<SingleInstance> SingleInstance::claim(SingleInstanceOptions options, SecondStartCallback on_second_start) {
    if (options.name.empty() || options.name.find('/') != std::string::npos)
        return Error("Invalid single-instance name.");
    if (!options.peer_uid) options.peer_uid = peer_uid_from_kernel;
    if (!options.environment) options.environment = process_environment();
    VORLEN_TRY_ASSIGN(folder, socket_folder(options));
    const std::string lock_path = folder + "/" + options.name + ".lock";
    const std::string socket_path = folder + "/" + options.name + ".sock";
    VORLEN_TRY_ASSIGN(address, socket_address(socket_path));

    Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock) return Error::from_errno().with_context("Cannot open the single-instance lock " + lock_path);

    // One deadline for everything a later start does: a running launcher
    // that holds the lock but does not answer by then still counts as
    // running, so this start ends rather than open a second window.
    const auto deadline = HandOverClock::now() + kHandOverPatience;
    for (;;) {
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
            VORLEN_TRY_ASSIGN(state, become_running_instance(std::move(lock), socket_path, address,
                                                             std::move(options.peer_uid), std::move(on_second_start)));
            return SingleInstance(std::move(state));
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            return Error::from_errno().with_context("Cannot lock the single-instance lock " + lock_path);
        // Another instance holds the lock; it may still be setting up its
        // socket, or may be ending, in which case the lock comes free.
        VORLEN_TRY_ASSIGN(outcome, try_hand_over(address, options.peer_uid, deadline));
        if (outcome == HandOver::done) return SingleInstance(nullptr);
        if (outcome == HandOver::unanswered)
            return SingleInstance(nullptr, Error("The running launcher did not accept the hand-over."));
        const auto now = HandOverClock::now();
        if (now >= deadline) return SingleInstance(nullptr, Error("Another launcher is running but does not answer."));
        std::this_thread::sleep_for(std::min<HandOverClock::duration>(kRetryPause, deadline - now));
    }
}

}  // namespace vorlen::platform
