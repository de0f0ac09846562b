#pragma once

// The final name of an existing file or folder, every link resolved.

#include <filesystem>

#include "common/expected.h"

namespace vorlen::platform {

// realpath(3): absolute, without "." or ".." and without links; the
// system's error when the entry or one of its ancestors cannot be reached.
Expected<std::filesystem::path> canonical_path(const std::filesystem::path& path);

}  // namespace vorlen::platform
