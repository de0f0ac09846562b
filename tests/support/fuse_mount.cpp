/*
 * Mounts a bindfs view of a folder for tests and unmounts it when destroyed. Each failed step
 * leaves mounted_ false and stores a readable cause in reason_ instead of throwing, leaving
 * callers to check mounted(). The helpers find programs through PATH, confirm the mount through
 * statfs, and contain exceptions from run_program.
 */
#include "support/fuse_mount.h"

#include <stdlib.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <exception>
#include <sstream>
#include <vector>

#include "support/run_program.h"

namespace vorlen::testing {
namespace {

// statfs's f_type of every FUSE filesystem.
constexpr long kFuseMagic = 0x65735546;

// `name` in one of the folders of PATH; empty when it is in none.
std::filesystem::path find_in_path(const std::string& name) {
    // With PATH unset, /usr/bin and /bin are searched.
    const char* path = ::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const auto candidate = std::filesystem::path(folder) / name;
        // Empty entries are skipped, and the first executable match wins.
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

bool is_fuse(const std::filesystem::path& path) {
    struct statfs info {};
    return ::statfs(path.c_str(), &info) == 0 && info.f_type == kFuseMagic;
}

// Turns an exception from run_program into failure text and a default result, so neither the
// constructor nor the destructor lets one escape.
ProgramResult run_quietly(const std::vector<std::string>& argv, std::string& failure) {
    try {
        return run_program(argv);
    } catch (const std::exception& e) {
        failure = e.what();
        return {};
    }
}

}  // namespace

FuseMount::FuseMount(const std::filesystem::path& source, std::filesystem::path mountpoint, MountAccess access)
    : mountpoint_(std::move(mountpoint)) {
    // Without read-write access to /dev/fuse no mount can be made, so this cause is recorded
    // before bindfs is even looked for.
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        reason_ = "FUSE is unavailable here: /dev/fuse cannot be opened for reading and writing";
        return;
    }
    const auto bindfs = find_in_path("bindfs");
    if (bindfs.empty()) {
        reason_ = "bindfs is not installed (Debian package bindfs, installed by scripts/setup)";
        return;
    }
    std::string failure;
    std::vector<std::string> argv{bindfs.string()};
    // -r asks bindfs for a read-only view.
    if (access == MountAccess::read_only) argv.emplace_back("-r");
    argv.insert(argv.end(), {source.string(), mountpoint_.string()});
    const auto result = run_quietly(argv, failure);
    if (!failure.empty()) {
        reason_ = failure;
        return;
    }
    // A zero exit is not trusted alone: statfs must also report the FUSE type at the mountpoint.
    if (result.exit_code != 0 || !is_fuse(mountpoint_)) {
        reason_ = "bindfs could not mount " + source.string() + " on " + mountpoint_.string() + " (exit code " +
                  std::to_string(result.exit_code) + "): " + result.err;
        return;
    }
    mounted_ = true;
}

FuseMount::~FuseMount() {
    if (!mounted_) return;
    // fuse3 names it fusermount3; older FUSE, fusermount.
    auto fusermount = find_in_path("fusermount3");
    if (fusermount.empty()) fusermount = find_in_path("fusermount");
    if (fusermount.empty()) return;
    std::string failure;
    // If the plain unmount fails, a lazy one (-z) detaches the mount at once and finishes once
    // nothing holds files there. When no fusermount is found, the mount stays in place.
    if (run_quietly({fusermount.string(), "-u", mountpoint_.string()}, failure).exit_code != 0)
        (void)run_quietly({fusermount.string(), "-u", "-z", mountpoint_.string()}, failure);
}

}  // namespace vorlen::testing
