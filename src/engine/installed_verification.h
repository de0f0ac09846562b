#pragma once

// Checking an installed version again: its stored signed release is read
// back and verified against today's configuration, and every game file it
// lists is hashed against it.

#include <cstdint>
#include <string_view>

#include "common/expected.h"
#include "engine/chunk_transfer.h"  // kDownloadPaused, shared with the download
#include "engine/engine_context.h"
#include "engine/release_records.h"
#include "engine/root_folder.h"

namespace vorlen {

inline constexpr std::uint64_t kMaxStoredManifestBytes = 33'554'432;
inline constexpr std::string_view kStoredManifestTooLarge = "Stored manifest is too large.";
inline constexpr std::string_view kGameLinkDamaged = "A game symbolic link is damaged. Use Repair files.";

// root/versions/<dir>/manifest.json, verified like a freshly fetched release.
Expected<Manifest> load_stored_manifest(const EngineContext& context, std::string_view dir);
// The same in the root a job holds, read beneath its descriptor: the
// manifest of the folder the job works in, never another folder's, and
// never through a link.
Expected<Manifest> load_stored_manifest(const EngineContext& context, const RootFolder& root, std::string_view dir);

// Every listed file must hash to its digest and every listed link must keep
// its target inside the game folder; the first fault is returned. A set
// pause flag stops it before the next file.
Expected<void> verify_installation(const EngineContext& context, std::string_view dir);

// "A game file is missing or damaged: <path>. Use Repair files."
Error damaged_game_file_error(std::string_view path);

}  // namespace vorlen
