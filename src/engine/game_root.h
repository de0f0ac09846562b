#pragma once

// The game root: its preparation with the cross-process operation lock, the
// test whether the installed game is running, and version folder names.

#include <filesystem>
#include <functional>
#include <string_view>

#include "common/expected.h"
#include "engine/root_folder.h"
#include "platform/file_lock.h"

namespace vorlen {

inline constexpr std::string_view kAnotherLauncherOperation = "Another launcher operation is already running.";
inline constexpr std::string_view kCannotCreateGameFolder =
    "Cannot create the game folder in your user account. Check folder permissions and free disk space.";
inline constexpr std::string_view kInvalidInstallationDirectory = "Invalid installation directory.";

// The root as prepared for one job: the exclusive lock on its
// `operation.lock`, and the root folder held open, the very folder that lock
// file and the layout were made in. Both last as long as this object, so the
// job works in the folder it locked without opening the root by path again.
class RootLock {
public:
    RootLock(platform::FileLock lock, RootFolder folder) : lock_(std::move(lock)), folder_(std::move(folder)) {}

    [[nodiscard]] bool held() const { return lock_.held(); }
    // The locked `operation.lock`.
    [[nodiscard]] int fd() const { return lock_.fd(); }
    [[nodiscard]] const RootFolder& folder() const { return folder_; }

private:
    platform::FileLock lock_;
    RootFolder folder_;
};

// For tests: a moment where another program may change the root's path.
struct PrepareRootSeams {
    // Called with the path of each entry just before it is made or opened:
    // each missing folder of the root's path (its parent already held),
    // `versions`, `staging`, `downloads`, then `operation.lock`.
    std::function<void(const std::filesystem::path& next)> before_making;
};

// Creates the root and its `versions`, `staging` and `downloads` folders
// when missing, then takes the root lock without waiting. A lock held by
// another launcher fails with kAnotherLauncherOperation over the system's
// error. Every step works from the folder above it held open, reached from
// "/" one component at a time without following a link: no part of the
// path may be a link (kSymbolicLinkInPath), and a path changed meanwhile
// never leads a step elsewhere; the folder made is the folder held.
Expected<RootLock> prepare_game_root(const std::filesystem::path& root, const PrepareRootSeams& seams = {});

// The root opened by its path again for a job that holds `lock`: the folder
// opened must be the one whose `operation.lock` the lock is on. A root
// replaced by another folder since the lock was taken is refused with
// kGameFolderUnavailable (naming the root), so a job never works in a
// folder it has not locked.
Expected<RootFolder> open_locked_root(const std::filesystem::path& root, const RootLock& lock);

// True when any process other than this one runs an executable that lies
// under the root's `versions` folder. Every failure counts as "no".
bool is_game_running(const std::filesystem::path& root);
// The same for the root a job holds: the `versions` folder is the one
// beneath the held descriptor, and an executable lies under it when one of
// its folders is that very folder (device and inode), wherever the root's
// path leads by now.
bool is_game_running(const RootFolder& root);

// 64 to 110 bytes of 0-9, a-f and "-": a SHA-256 in lower-case hex, "-" and
// a time stamp, as the install job names version folders.
bool is_version_dir_name(std::string_view name);

// root/versions/<dir>/game, after checking the name and the path (not that
// the folder exists).
Expected<std::filesystem::path> version_game_dir(const std::filesystem::path& root, std::string_view dir);

}  // namespace vorlen
