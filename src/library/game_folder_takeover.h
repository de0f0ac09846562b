#pragma once

// The game-folder change of a player whose game folder has gone: moved,
// deleted, or on a drive that is not there. Nothing can be copied from it,
// so the launcher takes the picked parent's game folder (or the picked
// folder, when that is a game folder itself) as it is: one that holds an
// installation of this game is taken over unchanged, and where there is none
// yet an empty game root is made. The gone folder is never touched. A game
// folder with nothing installed gives way the same way to a game folder the
// player points at.

#include <filesystem>
#include <string_view>

#include "common/expected.h"
#include "engine/engine_context.h"
#include "library/game_folder_change.h"

namespace vorlen {

// Leads the refusal of a game folder found where the player pointed, with
// that folder as its cause and then what is wrong with it: the player is
// told which folder the launcher looked at, not only why.
inline constexpr std::string_view kGameFolderNotUsable = "The game folder found there cannot be used.";

// The new game root, once the preference names it, taken over or made.
// Refused: a picked folder inside a game root (that root's files would hold
// the new one), and a game folder that is not a game root of this launcher
// or whose installed version's stored release does not check out.
Expected<NewGameRoot> take_over_game_folder(const FolderChangeWork& work, const std::filesystem::path& chosen);

}  // namespace vorlen
