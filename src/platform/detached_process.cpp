/*
 * Starts a program in its own session through posix_spawn, filling the spawn file actions and
 * attributes first and releasing them through a guard on every return. spawn_detached builds argv
 * from the executable and copies of the arguments and passes the current environment;
 * wait_for_exit reaps such a child.
 */
#include "platform/detached_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace vorlen::platform {
namespace {

// posix_spawn's two attribute objects, destroyed on every path.
class SpawnSetup {
public:
    // Each init is remembered separately, so the destructor destroys only what was initialised,
    // even when the other init failed.
    SpawnSetup() {
        actions_ok_ = ::posix_spawn_file_actions_init(&actions_) == 0;
        attr_ok_ = ::posix_spawnattr_init(&attr_) == 0;
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup() {
        if (actions_ok_) ::posix_spawn_file_actions_destroy(&actions_);
        if (attr_ok_) ::posix_spawnattr_destroy(&attr_);
    }

    [[nodiscard]] bool ok() const { return actions_ok_ && attr_ok_; }
    posix_spawn_file_actions_t* actions() { return &actions_; }
    posix_spawnattr_t* attr() { return &attr_; }

private:
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attr_{};
    bool actions_ok_ = false;
    bool attr_ok_ = false;
};

// Fills the file actions and the attributes in order and returns the first nonzero error code, or
// 0; a failed init reports ENOMEM.
int prepare(SpawnSetup& setup, const std::filesystem::path& working_dir) {
    if (!setup.ok()) return ENOMEM;
    auto* actions = setup.actions();
    if (int rc = ::posix_spawn_file_actions_addchdir_np(actions, working_dir.c_str())) return rc;
    if (int rc = ::posix_spawn_file_actions_addopen(actions, 0, "/dev/null", O_RDONLY, 0)) return rc;
    if (int rc = ::posix_spawn_file_actions_addopen(actions, 1, "/dev/null", O_WRONLY, 0)) return rc;
    if (int rc = ::posix_spawn_file_actions_addopen(actions, 2, "/dev/null", O_WRONLY, 0)) return rc;
    // Close-on-exec covers what we open ourselves; this also covers
    // descriptors a library opened without it.
    if (int rc = ::posix_spawn_file_actions_addclosefrom_np(actions, 3)) return rc;

    // The child starts with a clean signal state rather than whatever the
    // launcher's threads had blocked or ignored.
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    auto* attr = setup.attr();
    if (int rc = ::posix_spawnattr_setsigmask(attr, &none)) return rc;
    if (int rc = ::posix_spawnattr_setsigdefault(attr, &all)) return rc;
    // SETSID gives the child its own session; the other two flags make the empty mask and the
    // all-default signal set above take effect.
    const short flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    return ::posix_spawnattr_setflags(attr, flags);
}

}  // namespace

Expected<pid_t> spawn_detached(const std::filesystem::path& executable, const std::vector<std::string>& args,
                               const std::filesystem::path& working_dir) {
    SpawnSetup setup;
    if (int rc = prepare(setup, working_dir)) return Error::from_os(rc);

    std::string program = executable.string();
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(program.data());
    // posix_spawn takes char* rather than const char*, so the arguments are copied into strings
    // owned here that can lend writable pointers; argv ends with the null pointer exec needs.
    std::vector<std::string> owned(args);
    for (auto& arg : owned) argv.push_back(arg.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    if (int rc = ::posix_spawn(&pid, program.c_str(), setup.actions(), setup.attr(), argv.data(), environ))
        return Error::from_os(rc);
    return pid;
}

void wait_for_exit(pid_t pid) {
    int status = 0;
    // Retries only when a signal interrupts the wait; any other failure, and the exit status, are
    // ignored.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
}

}  // namespace vorlen::platform
