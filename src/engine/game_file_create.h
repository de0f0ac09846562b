#pragma once

// Creating the files of a version being assembled.

#include <sys/types.h>

#include <filesystem>

#include "common/expected.h"
#include "engine/root_folder.h"
#include "platform/unique_fd.h"

namespace vorlen {

// The mode every game file gets, whatever the launcher's umask is.
mode_t game_file_mode(bool executable);

// Creates the file as a new file of its own inside `root`, whatever had its
// name before (never through a link, never into another file's bytes), with
// the game file mode; `readable` also opens it for reading back.
Expected<platform::UniqueFd> create_game_file(const RootFolder& root, const std::filesystem::path& path,
                                              bool executable, bool readable = false);

}  // namespace vorlen
