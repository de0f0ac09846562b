#pragma once

// Creating the files of a version being assembled.

#include <sys/types.h>

#include <filesystem>

#include "common/expected.h"
#include "platform/unique_fd.h"

namespace vorlen {

// The mode every game file gets, whatever the launcher's umask is.
mode_t game_file_mode(bool executable);

// Creates the file, or empties an existing one (never through a link), with
// the game file mode; `readable` also opens it for reading back.
Expected<platform::UniqueFd> create_game_file(const std::filesystem::path& path, bool executable,
                                              bool readable = false);

}  // namespace vorlen
