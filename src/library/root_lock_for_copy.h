#pragma once

// The current game root held while the folder change copies the game out of
// it. The change only reads that root, so a folder that is there but cannot
// be written (a drive mounted read-only, a folder whose owner or mode
// changed) must not stop it: it is the player's way to a folder the launcher
// can work in.

#include <filesystem>

#include "common/expected.h"
#include "engine/game_root.h"

namespace vorlen {

// The root lock as every operation takes it (prepare_game_root). Where the
// root refuses the write, its existing `operation.lock` is opened for reading
// and locked (the lock needs no write access), so a launcher that can write
// there does not change the game during the copy; a root with no lock file
// yields a lock that is not held, since no launcher can then hold one.
// Nothing is written in such a root.
Expected<RootLock> lock_root_for_copy(const std::filesystem::path& root);

}  // namespace vorlen
