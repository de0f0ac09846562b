#pragma once

// The path check: neither a path nor any ancestor may be a link (or, on
// Windows, a junction or other reparse point). A check is a look at one
// moment, so inside a game root it is never the reason to write. There it
// stays only for readers that hold no root open: verification of installed
// files, whose bytes are hashed against their signed digest anyway, and the
// small records that name them (the state, bounded and parsed; the stored
// manifests, whose signature is checked). A job that holds the root reads
// them beneath its descriptor instead. Otherwise it guards the root itself
// before the root is held open, and paths outside any game root. Inside the
// root, every file and folder the engine creates, writes, renames or
// removes is reached through RootFolder (engine/root_folder.h), from the
// job's one descriptor of the root, one component at a time and never
// through a link; tools/checks/check-path-writes keeps it so.

#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_set>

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

// The folders that one job has already found free of links, so that a job
// reading thousands of installed files under the same folders reads each
// ancestor's metadata once. Only existing folders that were read and found
// plain are kept. For reading only, never a reason to write: see
// RootFolder. Safe to share between threads.
class CheckedFolders {
public:
    [[nodiscard]] bool contains(const std::filesystem::path& folder) const;
    void add(const std::filesystem::path& folder);

private:
    mutable std::mutex mutex_;
    std::unordered_set<std::string> folders_;
};

// As above, but an ancestor in `checked` ends the walk as safe, and the
// plain folders read on the way are added to it.
Expected<void> check_path_safety(const std::filesystem::path& path, CheckedFolders& checked);

}  // namespace vorlen
