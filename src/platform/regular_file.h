#pragma once

// Opening a file that must be an ordinary file. Game roots and the data
// folder are writable by the player's other programs, so a named pipe, a
// device, a socket or a folder may sit where a file is expected. Opening one
// of those the plain way can wait forever (a pipe with no other end) or read
// without end (a device); here it fails at once with a text that says what
// was found, and nothing is ever read from it.

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/expected.h"
#include "platform/unique_fd.h"

namespace vorlen::platform {

enum class LinkPolicy {
    // The last component must not be a link: files the launcher writes
    // itself are never links, so one there was planted.
    refuse,
    // A link is followed; what it leads to must still be an ordinary file.
    follow,
};

// Opens `path` with `flags` (O_RDONLY, O_WRONLY or O_RDWR, with O_CREAT,
// O_TRUNC, O_APPEND or O_EXCL as wanted; close-on-exec is always added) and
// `mode` for a created file. The open itself never waits: anything but an
// ordinary file fails with not_regular_file_error before a byte is read or
// written and before O_TRUNC could matter. The descriptor returned blocks
// as usual.
Expected<UniqueFd> open_regular_file(const std::filesystem::path& path, int flags, LinkPolicy links, mode_t mode = 0);

// "<path> is a named pipe, not a regular file" (or a folder, a device, a
// socket, a symbolic link).
Error not_regular_file_error(const std::filesystem::path& path, mode_t type);

}  // namespace vorlen::platform
