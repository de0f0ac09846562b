#pragma once

// Moving entries within one file system.

#include <filesystem>

#include "common/expected.h"

namespace vorlen::platform {

// rename(2): replaces an existing file at `to` atomically.
Expected<void> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// renameat2 with RENAME_NOREPLACE: fails with EEXIST instead of replacing,
// for folders that must never take another folder's place.
Expected<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace vorlen::platform
