#pragma once

// Copying one game file of an installed version into the new game root, and
// the folders it goes into.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "common/expected.h"

namespace vorlen {

inline constexpr std::string_view kCouldNotCopyGameFile = "Could not copy a game file.";
inline constexpr std::string_view kGameFileChangedWhileCopying = "A game file changed while copying. Try again.";
inline constexpr std::string_view kInvalidGameFile = "Invalid game file.";
inline constexpr std::string_view kFolderChangeAbandoned =
    "The launcher closed before the game folder was copied. The original folder is still active.";

// A failed read or write of the copy, with the system's error as cause.
Error copy_file_error(Error error);

// Creates `path` with every missing parent; a folder already there is fine.
Expected<void> create_dirs(const std::filesystem::path& path);

// Copies `source` to `target` (created or truncated), flushed to the disk
// and with the source's permission bits. At most size + 1 bytes are read, so
// a file that grew since it was verified is caught without copying all of
// it; any other length than `size` fails with kGameFileChangedWhileCopying.
// A source that is not an ordinary file (a link, a pipe, a folder, a device)
// fails with kInvalidGameFile, with what was found as cause. Once `stop`
// (when given) is raised, the copy ends at its next block with
// kFolderChangeAbandoned, leaving the target as far as it got.
Expected<void> copy_game_file(const std::filesystem::path& source, const std::filesystem::path& target,
                              std::uint64_t size, const std::atomic<bool>* stop = nullptr);

}  // namespace vorlen
