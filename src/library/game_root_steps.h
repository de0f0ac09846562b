#pragma once

// Steps the game-folder change and the take-over of a gone game folder
// share: whether a folder is there to use, the layout of a new game root,
// the last look at its place before it is renamed there, and the preference
// that names the game root in force.

#include <filesystem>

#include "common/expected.h"
#include "library/game_folder_change.h"

namespace vorlen {

// An existing local folder: its metadata (links followed) can be read and
// show a directory that is no link-like reparse point.
bool is_usable_folder(const std::filesystem::path& path);

// Makes the three folders every game root has inside `root`; each must be
// new.
Expected<void> lay_out_root(const std::filesystem::path& root);

// Just before a new root in `parent` is renamed to `destination`: both
// paths are still safe, no game folder has appeared around `parent` (a
// second launcher, another change), and nothing has appeared at
// `destination` (kDestinationExists). Checked at the start as well; the
// work between may take long.
Expected<void> check_place_before_rename(const std::filesystem::path& parent, const std::filesystem::path& destination);

// Names `destination` in the game-folder preference; a failure carries
// kPreferenceNotSaved.
Expected<void> save_location(const FolderChangeWork& work, const std::filesystem::path& destination);

}  // namespace vorlen
