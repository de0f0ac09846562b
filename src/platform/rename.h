#pragma once

// Moving entries within one file system.

#include <filesystem>
#include <string>

#include "common/expected.h"

namespace vorlen::platform {

// rename(2): replaces an existing file at `to` atomically.
Expected<void> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// renameat2 with RENAME_NOREPLACE: fails with EEXIST instead of replacing,
// for folders that must never take another folder's place.
Expected<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// As rename_no_replace where the file system has the flag. FUSE mounts (the
// usual drivers of NTFS and exFAT partitions, sshfs, bindfs), NFS and SMB
// refuse it; there `to` is looked up, EEXIST returned when something is
// there and `from` renamed plainly when nothing is. An entry made between
// the look-up and the rename could then be replaced, so this is only for
// names that nothing else creates meanwhile: names inside a game root whose
// lock the caller holds, or a new folder the caller has just checked.
Expected<void> rename_no_replace_or_checked(const std::filesystem::path& from, const std::filesystem::path& to);

// The same between two open folders: entry `from` of `from_dir` becomes
// entry `to` of `to_dir`, the look-up of the fallback made in `to_dir` too,
// so no path is resolved again between the check and the rename.
Expected<void> rename_no_replace_or_checked_at(int from_dir, const std::string& from, int to_dir,
                                               const std::string& to);

}  // namespace vorlen::platform
