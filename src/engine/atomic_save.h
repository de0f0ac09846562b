#pragma once

// Crash-safe replacement of a whole file (state.json, a version's
// manifest.json, the game-folder preference): a reader of the target sees
// either the complete old content or the complete new content.

#include <filesystem>
#include <string_view>

#include "common/expected.h"
#include "engine/root_folder.h"

namespace vorlen {

inline constexpr std::string_view kMissingStateDirectory = "Missing state directory.";
inline constexpr std::string_view kCouldNotSaveState =
    "Could not save installation state. Close other programs using the installation and try again.";

// Writes `bytes` to a new temporary file (".tmp" and six random letters and
// digits) beside `path`, flushes it to the disk, renames it over `path` and
// flushes the folder. On failure the old target is unchanged and the
// temporary file is gone; only a failed rename carries kCouldNotSaveState as
// context. A crash leaves at most a stray ".tmp" file beside the target.
Expected<void> save_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// The same for a file inside the game root, whose folder is reached from the
// root's descriptor without following a link.
Expected<void> save_file_atomically(const RootFolder& root, const std::filesystem::path& path, std::string_view bytes);

}  // namespace vorlen
