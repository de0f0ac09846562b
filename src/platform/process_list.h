#pragma once

// Every process of the system with the path of its executable, read from
// /proc. A process whose executable cannot be read (another user's, a kernel
// thread, one that just ended) is listed without a path.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <vector>

namespace vorlen::platform {

struct ProcessEntry {
    pid_t pid = 0;
    std::optional<std::filesystem::path> executable;
};

// One fresh enumeration per call; an unreadable /proc gives an empty list.
std::vector<ProcessEntry> list_processes();

pid_t current_process_id();

}  // namespace vorlen::platform
