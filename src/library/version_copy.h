#pragma once

// Copying the installed version of one game root into another: game files,
// folders and the stored signed release, then a full re-verification of the
// copy against that copied release.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/event_sink.h"
#include "common/expected.h"
#include "engine/engine_context.h"
#include "engine/release_records.h"

namespace vorlen {

inline constexpr std::string_view kGameReleaseHasLinks = "Windows game releases cannot contain symbolic links.";

// Copies version `dir` (whose verified release is `manifest`) from
// `source_root` into the root of `target`, in manifest order, one file at a
// time. After every file a "moving" progress event reports the bytes copied
// so far out of `total`. Raising `target`'s pause flag ends the copy, and its
// verification, at the next check with kFolderChangeAbandoned.
Expected<void> copy_version(const std::filesystem::path& source_root, const EngineContext& target,
                            const std::string& dir, const Manifest& manifest, std::uint64_t total, EventSink& events);

}  // namespace vorlen
