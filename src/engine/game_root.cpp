#include "engine/game_root.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <system_error>

#include "engine/engine_context.h"
#include "engine/game_layout.h"
#include "engine/path_safety.h"
#include "platform/beneath.h"
#include "platform/process_list.h"

namespace vorlen {
namespace {

namespace fs = std::filesystem;
using platform::UniqueFd;

// A link where a folder of the path or the lock file should be: the
// path-safety refusal, which carries its message alone.
Error link_refusal() { return Error(std::string(kSymbolicLinkInPath)); }

bool met_link(const Error& error) { return error.os_code() == ELOOP || error.message() == kSymbolicLinkInPath; }

// The folder `name` inside the held folder `parent`, made first when it is
// missing (an existing folder is fine), opened without following a link.
// Made and opened from `parent`, so that a path changed meanwhile cannot
// lead either step elsewhere. ELOOP when `name` is a link.
Expected<UniqueFd> open_or_make_folder(int parent, const std::string& name) {
    // One component: the plain openat of the walk is all it takes.
    constexpr auto way = platform::BeneathWay::walk;
    auto opened = platform::open_beneath(parent, name, O_PATH | O_DIRECTORY, 0, way);
    if (opened || opened.error().os_code() != ENOENT) return opened;
    // The player's umask decides the mode, as for any folder they make.
    if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) return Error::from_errno();
    return platform::open_beneath(parent, name, O_PATH | O_DIRECTORY, 0, way);
}

// The root held open: from "/", each folder of the path opened in turn and
// each missing one made in the folder above it. A root the player cannot
// make (read-only parent, a file on the way) refuses with the system's text
// and the root's path.
Expected<UniqueFd> hold_root(const fs::path& root, const fs::path& absolute, const PrepareRootSeams& seams) {
    const auto cannot_create = [&](Error cause) {
        return std::move(cause).with_context(root.string()).with_context(std::string(kCannotCreateGameFolder));
    };
    UniqueFd current(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!current) return cannot_create(Error::from_errno());
    fs::path walked = absolute.root_path();
    for (const auto& part : absolute.relative_path()) {
        if (part.empty()) continue;  // a trailing separator
        walked /= part;
        if (seams.before_making) seams.before_making(walked);
        auto next = open_or_make_folder(current.get(), part.native());
        if (!next) return met_link(next.error()) ? link_refusal() : cannot_create(std::move(next).error());
        current = std::move(next).value();
    }
    return current;
}

// Component by component, so that "versions2" is not inside "versions".
bool is_within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
    auto [outer_end, inner_pos] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return outer_end == outer.end();
}

// True when a process other than this one runs an executable for which
// `lies_in_versions` holds, given its canonical path. An executable that is
// gone by its name counts as not running.
bool any_other_process_runs(const std::function<bool(const std::filesystem::path&)>& lies_in_versions) {
    const pid_t self = platform::current_process_id();
    std::error_code ec;
    for (const auto& process : platform::list_processes()) {
        if (process.pid == self || !process.executable) continue;
        const auto executable = std::filesystem::canonical(*process.executable, ec);
        if (!ec && lies_in_versions(executable)) return true;
    }
    return false;
}

}  // namespace

Expected<RootLock> prepare_game_root(const fs::path& root, const PrepareRootSeams& seams) {
    std::error_code ec;
    // Lexically: no folder of the path may be a link, so ".." is the parent
    // the path names.
    const fs::path absolute = fs::absolute(root, ec).lexically_normal();
    if (ec)
        return Error::from_os(ec.value())
            .with_context(root.string())
            .with_context(std::string(kCannotCreateGameFolder));
    VORLEN_TRY_ASSIGN(root_fd, hold_root(root, absolute, seams));

    // Beneath the held root, never by its path: the folders and the lock
    // file are made in the folder just made or found, whatever the path
    // leads to by now.
    for (std::string_view name : {kVersionsDirName, kStagingDirName, kDownloadsDirName}) {
        if (seams.before_making) seams.before_making(absolute / name);
        auto made = open_or_make_folder(root_fd.get(), std::string(name));
        if (!made)
            return met_link(made.error()) ? link_refusal()
                                          : std::move(made).error().with_context((root / name).string());
    }

    RootFolder folder = RootFolder::adopt(root, std::move(root_fd));
    if (seams.before_making) seams.before_making(absolute / kOperationLockName);
    // Errors name the lock file; a found entry of another kind says what it is.
    auto opened = folder.open_file(root / kOperationLockName, O_RDWR | O_CREAT, 0644);
    if (!opened) return met_link(opened.error()) ? link_refusal() : std::move(opened).error();
    auto lock = platform::try_lock_exclusive(std::move(opened).value());
    if (!lock.ok()) return std::move(lock).error().with_context(std::string(kAnotherLauncherOperation));
    return RootLock(std::move(lock).value(), std::move(folder));
}

Expected<RootFolder> open_locked_root(const std::filesystem::path& root, const RootLock& lock) {
    VORLEN_TRY_ASSIGN(folder, RootFolder::open(root));
    struct stat locked {};
    if (::fstat(lock.fd(), &locked) != 0) return Error::from_errno().with_context(root.string());
    auto found = folder.entry_info(root / kOperationLockName);
    if (!found || found->st_dev != locked.st_dev || found->st_ino != locked.st_ino)
        return Error(root.string()).with_context(std::string(kGameFolderUnavailable));
    return folder;
}

bool is_game_running(const std::filesystem::path& root) {
    std::error_code ec;
    const auto versions = std::filesystem::canonical(root / kVersionsDirName, ec);
    if (ec) return false;
    return any_other_process_runs(
        [&](const std::filesystem::path& executable) { return is_within(executable, versions); });
}

bool is_game_running(const RootFolder& root) {
    const auto versions = root.open_folder(root.path() / kVersionsDirName);
    struct stat held {};
    if (!versions || ::fstat(versions->get(), &held) != 0) return false;
    return any_other_process_runs([&](const std::filesystem::path& executable) {
        for (auto folder = executable.parent_path(); folder.has_relative_path(); folder = folder.parent_path()) {
            struct stat info {};
            if (::stat(folder.c_str(), &info) == 0 && info.st_dev == held.st_dev && info.st_ino == held.st_ino)
                return true;
        }
        return false;
    });
}

bool is_version_dir_name(std::string_view name) {
    if (name.size() < 64 || name.size() > 110) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-'; });
}

Expected<std::filesystem::path> version_game_dir(const std::filesystem::path& root, std::string_view dir) {
    if (!is_version_dir_name(dir)) return Error(std::string(kInvalidInstallationDirectory));
    auto path = root / kVersionsDirName / dir / kGameDirName;
    VORLEN_TRY(check_path_safety(path));
    return path;
}

}  // namespace vorlen
