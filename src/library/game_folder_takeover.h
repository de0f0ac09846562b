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

#include "common/expected.h"
#include "engine/engine_context.h"
#include "library/game_folder_change.h"

namespace vorlen {

// The context of the new game root, once the preference names it. Refused:
// a picked folder inside a game root (that root's files would hold the new
// one), and a game folder that is not a game root of this launcher or whose
// installed version's stored release does not check out.
Expected<EngineContext> take_over_game_folder(const FolderChangeWork& work, const std::filesystem::path& chosen);

}  // namespace vorlen
