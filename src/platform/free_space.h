#pragma once

// Free space of the volume that holds a path, as an unprivileged user may
// use it.

#include <cstdint>
#include <filesystem>
#include <functional>

#include "common/expected.h"

namespace vorlen::platform {

// statvfs: f_bavail * f_frsize.
Expected<std::uint64_t> free_space(const std::filesystem::path& path);
// The same for the volume of an open file or folder (fstatvfs).
Expected<std::uint64_t> free_space_of(int fd);

// The seam through which callers ask, so tests can report any amount.
using FreeSpaceQuery = std::function<Expected<std::uint64_t>(const std::filesystem::path&)>;

}  // namespace vorlen::platform
