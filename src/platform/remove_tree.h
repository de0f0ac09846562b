#pragma once

// Recursive removal that works relative to open folders and never follows a
// link: a link is removed as itself, and a folder swapped for a link while
// the removal runs is not entered.

#include <filesystem>
#include <string>

#include "common/expected.h"

namespace vorlen::platform {

// Removes the entry `name` of the open folder `dir_fd`, with everything
// below it when it is a folder. A missing entry is success.
Expected<void> remove_tree_at(int dir_fd, const std::string& name);

// Removes `path` the same way: its parent folder is opened and the last
// component removed relative to it.
Expected<void> remove_tree(const std::filesystem::path& path);

}  // namespace vorlen::platform
