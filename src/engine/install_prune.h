#pragma once

// Clean-up of a game root: version folders the state no longer names and,
// after a successful install, the chunk store.

#include <filesystem>
#include <functional>

#include "common/expected.h"
#include "engine/install_state.h"
#include "engine/root_folder.h"

namespace vorlen {

// Runs just before an entry of the root is removed, with the entry's path.
// Tests change the root there.
using PruneProbe = std::function<void(const std::filesystem::path& folder)>;

// Removes every folder in root/versions whose name is a version folder name
// other than the state's current or previous one; names of any other form
// are kept. Removes the temporary files that interrupted writers left in the
// root and in root/downloads. With `downloads`, also deletes every chunk and
// partial download in root/downloads. Nothing happens while the game runs;
// failures are ignored. The caller holds the root lock. Every folder is
// listed from its descriptor, opened beneath the root without following a
// link, and its entries are removed from that same descriptor; a link met
// in a listing is removed as itself or left alone, never followed.
void prune_install_root(const RootFolder& root, const InstallState& state, bool downloads,
                        const PruneProbe& probe = {});

// Removes the "install-" folders a stopped job left in root/staging, in
// the same way.
void remove_stale_staging(const RootFolder& root);

// Removes from root/downloads, before a job uses it, every entry with a
// chunk or partial download name that the job could not use: a link
// (dangling or not), a pipe, socket, device or folder, and a partial
// download with more than one name. Each is removed as itself, never
// followed. The first failure, naming the entry.
Expected<void> clean_chunk_store(const RootFolder& root);

}  // namespace vorlen
