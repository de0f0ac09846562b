#pragma once

// Clean-up of a game root: version folders the state no longer names and,
// after a successful install, the chunk store.

#include <filesystem>

#include "common/expected.h"
#include "engine/install_state.h"
#include "engine/root_folder.h"

namespace vorlen {

// Removes every folder in root/versions whose name is a version folder name
// other than the state's current or previous one; names of any other form
// are kept. Removes the temporary files that interrupted writers left in the
// root and in root/downloads. With `downloads`, also deletes every chunk and
// partial download in root/downloads. Nothing happens while the game runs;
// failures are ignored. The caller holds the root lock.
void prune_install_root(const std::filesystem::path& root, const InstallState& state, bool downloads);

// Removes the "install-" folders a stopped job left in root/staging.
void remove_stale_staging(const std::filesystem::path& root);

// Removes from root/downloads, before a job uses it, every entry with a
// chunk or partial download name that the job could not use: a link
// (dangling or not), a pipe, socket, device or folder, and a partial
// download with more than one name. Each is removed as itself, never
// followed. The first failure, naming the entry.
Expected<void> clean_chunk_store(const RootFolder& root);

}  // namespace vorlen
