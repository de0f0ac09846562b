#pragma once

// Flushing to the disk, for saves that must survive a crash.

#include <filesystem>

#include "common/expected.h"

namespace vorlen::platform {

// fsync of an open file.
Expected<void> sync_file(int fd);

// fsync of a folder, so that a rename or a new entry in it is durable.
Expected<void> sync_directory(const std::filesystem::path& dir);

}  // namespace vorlen::platform
