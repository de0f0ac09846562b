#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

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

// How long a later start keeps trying while the running instance is still
// setting up its socket.
constexpr auto kHandOverPatience = std::chrono::seconds(5);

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

}  // namespace

struct SingleInstance::State {
    Fd lock;
    Fd listener;
    Fd wake;
    std::string socket_path;
    PeerUid peer_uid;
    SecondStartCallback on_second_start;
    std::thread thread;

    void serve() {
        try {
            serve_hand_overs(listener.get(), wake.get(), peer_uid, on_second_start);
        } catch (...) {
            // A failing callback must not end the process; later starts simply
            // find no listener and report that.
        }
    }

    ~State() {
        if (thread.joinable()) {
            std::uint64_t one = 1;
            [[maybe_unused]] ssize_t n = ::write(wake.get(), &one, sizeof one);
            thread.join();
        }
        // The lock is still ours, so the socket file is ours to remove.
        if (listener) ::unlink(socket_path.c_str());
    }
};

SingleInstance::SingleInstance(std::unique_ptr<State> state) : state_(std::move(state)) {}
SingleInstance::SingleInstance(SingleInstance&&) noexcept = default;
SingleInstance& SingleInstance::operator=(SingleInstance&&) noexcept = default;
SingleInstance::~SingleInstance() = default;

namespace {

enum class HandOver { done, nobody_listening };

Expected<HandOver> try_hand_over(const sockaddr_un& address, const PeerUid& peer_uid) {
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return Error::from_errno().with_context("Cannot create the single-instance socket");
    // A signal may interrupt the connection's set-up; it is simply made again.
    while (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno == EINTR) continue;
        if (errno == ECONNREFUSED || errno == ENOENT) return HandOver::nobody_listening;
        return Error::from_errno().with_context("Cannot reach the running launcher");
    }
    std::optional<uid_t> uid = peer_uid(fd.get());
    if (!uid || *uid != ::getuid()) return Error("The running launcher belongs to another user.");
    if (!send_all(fd.get(), kHandOverActivate) ||
        read_message(fd.get(), kHandOverAccepted.size(), HandOverClock::now() + kHandOverExchangeTimeout) !=
            kHandOverAccepted)
        return Error("The running launcher did not accept the hand-over.");
    return HandOver::done;
}

Expected<std::unique_ptr<SingleInstance::State>> become_running_instance(Fd lock, const std::string& socket_path,
                                                                         const sockaddr_un& address, PeerUid peer_uid,
                                                                         SingleInstance::SecondStartCallback callback) {
    auto state = std::make_unique<SingleInstance::State>();
    state->lock = std::move(lock);
    state->socket_path = socket_path;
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
    state->listener = std::move(listener);
    if (::chmod(socket_path.c_str(), 0600) != 0 || ::listen(state->listener.get(), 8) != 0)
        return Error::from_errno().with_context("Cannot listen on the single-instance socket");
    state->wake = Fd(::eventfd(0, EFD_CLOEXEC));
    if (!state->wake) return Error::from_errno().with_context("Cannot create the single-instance wake-up");
    try {
        state->thread = std::thread([raw = state.get()] { raw->serve(); });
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

    const auto deadline = std::chrono::steady_clock::now() + kHandOverPatience;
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
        VORLEN_TRY_ASSIGN(outcome, try_hand_over(address, options.peer_uid));
        if (outcome == HandOver::done) return SingleInstance(nullptr);
        if (std::chrono::steady_clock::now() >= deadline)
            return Error("Another launcher is running but does not answer.");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace vorlen::platform
