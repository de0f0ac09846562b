#pragma once

// Game files that share their bytes with another name: a one-chunk file
// that is a second name of the chunk store's file, or a file that is a
// second name of an installed version's file. Any program that writes
// through that other name changes the game file too, unseen, until the new
// version is in place; so the job hashes these files once more after every
// file is written and flushed, just before the switch, instead of when they
// are linked.

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

#include "engine/root_folder.h"

namespace vorlen {

struct FileToCheck {
    std::filesystem::path path;  // inside the root
    std::string_view sha256;     // the digest the file must have
};

// The positions in `files` of those whose bytes do not hash to their digest
// or cannot be read, ascending. Hashed on up to eight threads.
std::vector<std::size_t> mismatching_files(const RootFolder& root, const std::vector<FileToCheck>& files);

}  // namespace vorlen
