#pragma once

// What the engine needs to know about one directory entry. Windows reports
// reparse points with a tag; the Linux stand-in is lstat, where a symbolic
// link is the name-surrogate kind. The "other" kind never comes from lstat;
// a MetadataSource given to the path-safety check can report it, so the
// junction wording stays reachable and testable.

#include <cstdint>
#include <filesystem>

#include "common/expected.h"

namespace vorlen::platform {

enum class EntryType { file, directory, symlink, other };

enum class ReparseKind {
    none,
    name_surrogate,  // a symbolic link (or, on Windows, a junction)
    other,           // any other reparse point
};

struct EntryMetadata {
    EntryType type = EntryType::other;
    ReparseKind reparse = ReparseKind::none;
    std::uint64_t size = 0;
};

// The entry's own metadata: a link is reported as itself, never followed.
Expected<EntryMetadata> read_entry_metadata(const std::filesystem::path& path);

// The metadata of whatever the path leads to, links followed.
Expected<EntryMetadata> read_target_metadata(const std::filesystem::path& path);

// The seam through which the path-safety check reads entries.
class MetadataSource {
public:
    virtual ~MetadataSource() = default;
    virtual Expected<EntryMetadata> entry(const std::filesystem::path& path) const = 0;
};

// The real file system (read_entry_metadata).
const MetadataSource& system_metadata();

}  // namespace vorlen::platform
