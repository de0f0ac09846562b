#pragma once

// Whether a folder lies in a game root of this launcher: the current one, a
// root an earlier folder change left behind, or any other. A new game root
// placed inside one would be deleted along with it, so the folder change
// refuses such a place.

#include <filesystem>
#include <optional>
#include <string_view>

#include "common/expected.h"

namespace vorlen {

// Followed by the game folder the chosen one is, or lies in.
inline constexpr std::string_view kMoveTargetInsideGameFolder = "The new game folder cannot be inside a game folder.";

// The one rule for what a game folder is, for every check that asks (the
// nested-folder refusal, the take-over, the folder change): `folder` holds a
// game root's layout, its `versions` folder and its `state.json` or
// `operation.lock` (a root prepared but never installed to has no state file
// yet). A folder with only a `state.json`, which many programs write, is a
// plain folder. Links are not followed.
bool holds_game_root_layout(const std::filesystem::path& folder);

// The nearest of `folder` and its ancestors that holds a game root, or
// nothing. `folder` is expected to be absolute and canonical.
std::optional<std::filesystem::path> enclosing_game_folder(const std::filesystem::path& folder);

// Refuses `folder` when it is, or lies in, a game root: the message, then the
// game root's path.
Expected<void> check_outside_game_folders(const std::filesystem::path& folder);

}  // namespace vorlen
