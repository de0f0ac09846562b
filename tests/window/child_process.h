#pragma once

// A program started by a test, with its own environment and its output in
// files; stopped when the test ends if it is still running.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace vorlen::testing {

struct ChildOptions {
    std::vector<std::string> argv;
    // Variables added to (or, with an empty optional, removed from) the
    // test's own environment.
    std::map<std::string, std::optional<std::string>> environment;
    std::filesystem::path output;  // standard output and error; /dev/null when empty
    int pass_fd = -1;              // a descriptor the child keeps, as descriptor 3
};

class ChildProcess {
public:
    explicit ChildProcess(const ChildOptions& options);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // The exit status, or nullopt when it has not ended within `limit` (a
    // hang guard, not a measure of speed). -1 after a signal.
    std::optional<int> wait(std::chrono::milliseconds limit);
    [[nodiscard]] bool running();
    [[nodiscard]] pid_t pid() const { return pid_; }
    void stop();

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

}  // namespace vorlen::testing
