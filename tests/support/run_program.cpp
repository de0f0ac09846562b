/*
 * Spawns a program with standard input on /dev/null and its standard output and error on pipes,
 * then reads both pipes until each reaches end of file. After that it reaps the child and records
 * its exit code. ProgramResult::last_error_line then picks the final line from the collected error
 * text.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace vorlen::testing {

std::string ProgramResult::last_error_line() const {
    std::string text = err;
    // Dropping one trailing line feed first makes "a\nb\n" give "b" rather than an empty string;
    // text with no line feed left is returned whole.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    auto cut = text.rfind('\n');
    return cut == std::string::npos ? text : text.substr(cut + 1);
}

ProgramResult run_program(const std::vector<std::string>& argv) {
    int out_pipe[2];
    int err_pipe[2];
    // Close-on-exec keeps the child from inheriting the original pipe ends; the dup2 copies on
    // descriptors 1 and 2 do not carry the flag, so the child still writes to them.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    ::posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);

    std::vector<std::string> owned(argv);
    std::vector<char*> args;
    for (auto& arg : owned) args.push_back(arg.data());
    args.push_back(nullptr);

    pid_t pid = 0;
    // Whatever spawn returns, the parent then drops its write ends; otherwise the reads below
    // would never see end of file.
    int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (rc != 0) {
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        throw std::runtime_error("cannot start " + argv[0]);
    }

    ProgramResult result;
    struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    // Both pipes are served by one poll loop, so a child that fills one pipe while the parent
    // would be waiting on the other cannot stall. A pipe leaves the loop on end of file or on a
    // read error other than EINTR.
    while (open_count > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buf[4096];
            ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
            if (got > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                // poll ignores entries with a negative descriptor, so a closed pipe is no longer
                // watched.
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    int status = 0;
    // Restarted on EINTR so a signal cannot skip reaping the child.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // A child ended by a signal leaves exit_code at its default of -1.
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    return result;
}

}  // namespace vorlen::testing
