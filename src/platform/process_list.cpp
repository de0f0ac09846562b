/*
 * Lists running processes by walking /proc: each entry named by a positive decimal number is taken
 * as a pid, and its executable is read from that pid's exe link, left empty when the link cannot
 * be read.
 */
#include "platform/process_list.h"

#include <unistd.h>

#include <charconv>
#include <string>
#include <system_error>

namespace vorlen::platform {
namespace {

std::optional<pid_t> parse_pid(const std::string& name) {
    pid_t pid = 0;
    const char* end = name.data() + name.size();
    auto [ptr, ec] = std::from_chars(name.data(), end, pid);
    // Only names that from_chars reads in full and that are above zero count, so "self", "1a" or
    // "0" are skipped.
    if (ec != std::errc() || ptr != end || pid <= 0) return std::nullopt;
    return pid;
}

std::optional<std::filesystem::path> executable_of(pid_t pid) {
    std::error_code ec;
    auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (ec || target.empty()) return std::nullopt;
    return target;
}

}  // namespace

std::vector<ProcessEntry> list_processes() {
    std::vector<ProcessEntry> processes;
    std::error_code ec;
    std::filesystem::directory_iterator it("/proc", ec);
    if (ec) return processes;
    for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
        // A failed step ends the walk and keeps the entries gathered so far.
        if (ec) break;
        auto pid = parse_pid(it->path().filename().string());
        if (!pid) continue;
        processes.push_back({*pid, executable_of(*pid)});
    }
    return processes;
}

pid_t current_process_id() { return ::getpid(); }

}  // namespace vorlen::platform
