#pragma once

// Every path in or under the game root is checked before it is created,
// opened, listed, moved or removed: neither it nor any ancestor may be a
// link (or, on Windows, a junction or other reparse point), so that a swapped
// folder can never redirect the engine's writes and deletions elsewhere.

#include <filesystem>

#include "common/expected.h"
#include "platform/entry_metadata.h"

namespace vorlen {

inline constexpr std::string_view kSymbolicLinkInPath =
    "Installation path contains a symbolic link. Choose a normal local folder.";
inline constexpr std::string_view kReparsePointInPath =
    "Installation path contains a Windows junction or reparse point.";

// Walks from `path` up to its root; the first link met decides the message.
// Entries that cannot be read (missing, access denied) do not count, so a
// path that does not exist yet is safe when its existing ancestors are.
Expected<void> check_path_safety(const std::filesystem::path& path);
Expected<void> check_path_safety(const std::filesystem::path& path, const platform::MetadataSource& metadata);

}  // namespace vorlen
