#include "library/enclosing_game_folder.h"

#include <string>

#include "engine/game_layout.h"
#include "platform/entry_metadata.h"

namespace vorlen {
namespace {

bool is_entry_of_type(const std::filesystem::path& path, platform::EntryType type) {
    auto meta = platform::read_entry_metadata(path);
    return meta.ok() && meta->type == type;
}

}  // namespace

bool holds_game_root_layout(const std::filesystem::path& folder) {
    using platform::EntryType;
    return is_entry_of_type(folder / kVersionsDirName, EntryType::directory) &&
           (is_entry_of_type(folder / kStateFileName, EntryType::file) ||
            is_entry_of_type(folder / kOperationLockName, EntryType::file));
}

std::optional<std::filesystem::path> enclosing_game_folder(const std::filesystem::path& folder) {
    for (std::filesystem::path current = folder;; current = current.parent_path()) {
        if (holds_game_root_layout(current)) return current;
        if (!current.has_relative_path()) return std::nullopt;
    }
}

// A game root inside another would go when that one is deleted, as the
// notice after a change invites for the old folder.
Expected<void> check_outside_game_folders(const std::filesystem::path& folder) {
    auto enclosing = enclosing_game_folder(folder);
    if (!enclosing) return success();
    return Error(enclosing->string()).with_context(std::string(kMoveTargetInsideGameFolder));
}

}  // namespace vorlen
