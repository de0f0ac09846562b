/*
 * Starts a test's child program with posix_spawn and tracks it until it ends. The child's
 * environment is the test's own environment merged with the options' overrides. Standard input
 * comes from /dev/null, and standard output and error append to one file. The child runs in its
 * own process group. wait polls waitpid without blocking, every 20 ms until a deadline, and keeps
 * the first status it reaps. running and stop both build on wait, and the destructor calls stop,
 * which signals the whole group with SIGTERM and then, ten seconds later, SIGKILL.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vorlen::testing {

ChildProcess::ChildProcess(const ChildOptions& options) {
    std::map<std::string, std::string> env;
    // Entries without an '=' are skipped; a later duplicate name overwrites an earlier one.
    for (char** entry = environ; *entry; ++entry) {
        std::string text(*entry);
        auto eq = text.find('=');
        if (eq != std::string::npos) env[text.substr(0, eq)] = text.substr(eq + 1);
    }
    for (const auto& [name, value] : options.environment) {
        if (value)
            env[name] = *value;
        else
            env.erase(name);
    }
    // env_text must outlive the spawn because envp points into its strings.
    std::vector<std::string> env_text;
    for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
    std::vector<char*> envp, argv;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    // A local copy gives data() pointers that are not const, which posix_spawn's argv needs.
    std::vector<std::string> args = options.argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string output = options.output.empty() ? "/dev/null" : options.output.string();
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Descriptor 2 duplicates 1 after the open, so both streams share one appended file.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (options.pass_fd >= 0) posix_spawn_file_actions_adddup2(&actions, options.pass_fd, 3);
    // Its own process group, so stopping it reaches what it starts.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // A group id of 0 makes the child's group id its own pid, which kill(-pid_) relies on.
    posix_spawnattr_setpgroup(&attributes, 0);
    int rc = posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number instead of setting errno.
    if (rc != 0) throw std::runtime_error("cannot start " + options.argv[0] + ": " + std::strerror(rc));
}

ChildProcess::~ChildProcess() { stop(); }

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit) {
    // A reaped pid cannot be waited for again, so the saved status answers every later call.
    if (status_) return status_;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int raw = 0;
        pid_t done = ::waitpid(pid_, &raw, WNOHANG);
        if (done == pid_) {
            // A child ended by a signal reports -1.
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            return status_;
        }
        // A limit of zero still polls once before giving up.
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool ChildProcess::running() { return !wait(std::chrono::milliseconds(0)).has_value(); }

void ChildProcess::stop() {
    // The pid_ check keeps kill(-pid_) from targeting process group 0 or -1.
    if (pid_ <= 0 || status_) return;
    ::kill(-pid_, SIGTERM);
    if (!wait(std::chrono::seconds(10))) {
        ::kill(-pid_, SIGKILL);
        wait(std::chrono::seconds(10));
    }
}

}  // namespace vorlen::testing
