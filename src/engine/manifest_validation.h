#pragma once

// Judges a signed manifest before anything acts on it: that it is meant for
// this launcher, platform and channel, stays within bounds, names only safe
// and distinct paths, and that its chunks, sizes, links and launch entry
// agree. Download and install code rely on every one of these facts.

#include <string_view>

#include "common/expected.h"
#include "config/launcher_config.h"
#include "engine/release_records.h"

namespace vorlen {

inline constexpr std::uint32_t kManifestSchema = 2;
inline constexpr std::uint64_t kMaxReleaseBytes = 64ull << 30;
inline constexpr std::size_t kMaxReleaseEntries = 100'000;
inline constexpr std::uint64_t kMaxChunkBytes = 2ull << 20;
inline constexpr std::size_t kMaxVersionBytes = 80;
inline constexpr std::size_t kMaxNotesBytes = 100'000;

// The first failing rule's message, with no cause.
Expected<void> validate_manifest(const Manifest& manifest, const LauncherConfig& config, std::string_view platform);

// The rules that need no launcher configuration: bounds, names, chunks and
// links, for the manifest's own platform. What a release builder can check
// before it signs; validate_manifest applies them too.
Expected<void> validate_release_content(const Manifest& manifest);

inline constexpr std::string_view kLinksUnsupported = "Symbolic links are unsupported on this platform.";

// Whether this build's install job can lay the release out on `platform`.
// The job creates no links, so a release with links for a Linux key could
// never verify once installed. The release check offers only what the
// install would accept, so both ask this.
Expected<void> check_installable(const Manifest& manifest, std::string_view platform);

// One chunk on its own: well-formed digests, sizes in bounds, and a raw
// chunk transferred as itself.
Expected<void> check_chunk_metadata(const Chunk& chunk);

}  // namespace vorlen
