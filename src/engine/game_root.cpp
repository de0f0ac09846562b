#include "engine/game_root.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "engine/engine_context.h"
#include "engine/game_layout.h"
#include "engine/path_safety.h"
#include "platform/process_list.h"

namespace vorlen {
namespace {

// A root the player cannot write (read-only, or another user's) refuses
// with the system's bare text; the path says which folder it was.
Expected<void> create_folders(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) return Error::from_os(ec.value()).with_context(path.string());
    return success();
}

// Component by component, so that "versions2" is not inside "versions".
bool is_within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
    auto [outer_end, inner_pos] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return outer_end == outer.end();
}

}  // namespace

Expected<RootLock> prepare_game_root(const std::filesystem::path& root) {
    VORLEN_TRY(check_path_safety(root));
    if (auto created = create_folders(root); !created.ok())
        return std::move(created).error().with_context(std::string(kCannotCreateGameFolder));

    for (std::string_view name : {kVersionsDirName, kStagingDirName, kDownloadsDirName}) {
        const auto folder = root / name;
        VORLEN_TRY(check_path_safety(folder));
        VORLEN_TRY(create_folders(folder));
    }

    const auto lock_path = root / kOperationLockName;
    VORLEN_TRY(check_path_safety(lock_path));
    auto opened = platform::open_lock_file(lock_path);
    // A found entry of another kind names itself; the system's errors do not.
    if (!opened && opened.error().os_code()) return std::move(opened).error().with_context(lock_path.string());
    VORLEN_TRY_ASSIGN(fd, std::move(opened));
    auto lock = platform::try_lock_exclusive(std::move(fd));
    if (!lock.ok()) return std::move(lock).error().with_context(std::string(kAnotherLauncherOperation));
    return std::move(lock).value();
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

    const pid_t self = platform::current_process_id();
    for (const auto& process : platform::list_processes()) {
        if (process.pid == self || !process.executable) continue;
        auto executable = std::filesystem::canonical(*process.executable, ec);
        if (ec) continue;
        if (is_within(executable, versions)) return true;
    }
    return false;
}

bool is_game_running(const RootFolder& root) {
    const auto versions = root.open_folder(root.path() / kVersionsDirName);
    struct stat held {};
    if (!versions || ::fstat(versions->get(), &held) != 0) return false;

    const pid_t self = platform::current_process_id();
    std::error_code ec;
    for (const auto& process : platform::list_processes()) {
        if (process.pid == self || !process.executable) continue;
        // An executable that is gone by its name counts as not running, as
        // for the root read by path.
        const auto executable = std::filesystem::canonical(*process.executable, ec);
        if (ec) continue;
        for (auto folder = executable.parent_path(); folder.has_relative_path(); folder = folder.parent_path()) {
            struct stat info {};
            if (::stat(folder.c_str(), &info) == 0 && info.st_dev == held.st_dev && info.st_ino == held.st_ino)
                return true;
        }
    }
    return false;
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
