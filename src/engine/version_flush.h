#pragma once

// Making a version folder's entries durable before anything names it.
// Files are flushed as they are written, but a flushed file is reachable
// after a power cut only if every folder on its way was flushed after its
// entry was made; so is a folder renamed into `versions`.

#include <filesystem>
#include <string_view>

#include "common/expected.h"
#include "engine/release_records.h"
#include "platform/file_sync.h"

namespace vorlen {

// Flushes the version folder `directory` of `root`: every folder of its game
// that holds a listed folder or file (deepest first), the game folder, the
// version folder, then `versions` itself. `sync` flushes one folder;
// platform::sync_directory when empty.
Expected<void> flush_version_folders(const std::filesystem::path& root, std::string_view directory,
                                     const Manifest& manifest, const platform::FolderSync& sync = {});

}  // namespace vorlen
