#pragma once

// Game files that share their bytes with another name: a one-chunk file
// that is a second name of the chunk store's file, or a file that is a
// second name of an installed version's file. Any program that writes
// through that other name changes the game file too, unseen, until the new
// version is in place; so the job hashes these files once more after every
// file is written and flushed, just before the switch, instead of when they
// are linked. On an update that is most of the game, so the check stops at
// a pause or a close within a block of every file it reads, and tells how
// far it has come.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/expected.h"
#include "engine/root_folder.h"

namespace vorlen {

struct FileToCheck {
    std::filesystem::path path;  // inside the root
    std::string_view sha256;     // the digest the file must have
    // Bytes the file adds to the job's progress once found matching: its
    // size when nothing has counted it yet, else 0.
    std::uint64_t counts = 0;
};

// Runs before each block is read: the file's position in the list and the
// block's offset. Tests use it to hold the check in the middle of a file.
using CheckProbe = std::function<void(std::size_t position, std::uint64_t offset)>;

struct CheckControls {
    // Asked before every block; an error ends the check with that error.
    // Called from every hashing thread at once.
    std::function<std::optional<Error>()> interrupted{};
    // Receives each matching file's `counts` as soon as it is found so.
    std::atomic<std::uint64_t>* counted = nullptr;
    CheckProbe probe{};
};

// The positions in `files` of those whose bytes do not hash to their digest
// or cannot be read, ascending; or the interruption's error. Hashed on up
// to eight threads.
Expected<std::vector<std::size_t>> mismatching_files(const RootFolder& root, const std::vector<FileToCheck>& files,
                                                     const CheckControls& controls = {});

}  // namespace vorlen
