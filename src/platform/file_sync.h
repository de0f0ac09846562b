#pragma once

// Flushing to the disk, for saves that must survive a crash.

#include <filesystem>
#include <functional>

#include "common/expected.h"

namespace vorlen::platform {

// fsync of an open file.
Expected<void> sync_file(int fd);

// fsync of a folder, so that a rename or a new entry in it is durable.
Expected<void> sync_directory(const std::filesystem::path& dir);

// The seam through which folders are flushed, so tests can see which ones
// and when.
using FolderSync = std::function<Expected<void>(const std::filesystem::path&)>;

}  // namespace vorlen::platform
