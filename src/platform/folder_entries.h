#pragma once

// The entries of an open folder, read through a duplicate of its descriptor.

#include <string>
#include <vector>

#include "common/expected.h"

namespace vorlen::platform {

struct FolderEntry {
    std::string name;
    bool folder;  // a real folder; a link to one is not
};

// Every entry but "." and "..".
Expected<std::vector<FolderEntry>> list_folder_entries(int dir_fd);

}  // namespace vorlen::platform
