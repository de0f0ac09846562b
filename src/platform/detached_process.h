#pragma once

// Starting a program that outlives the launcher: its own session, the given
// folder as current directory, standard input, output and error on
// /dev/null, no descriptor of ours above 2, and our environment unchanged.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/expected.h"

namespace vorlen::platform {

// `args` follow the program name (argv[0] is `executable` itself). The error
// is the system's when the program cannot be started (including an exec
// failure such as a missing file).
Expected<pid_t> spawn_detached(const std::filesystem::path& executable, const std::vector<std::string>& args,
                               const std::filesystem::path& working_dir);

// Waits for the child to end and reaps it; every result is discarded.
void wait_for_exit(pid_t pid);

}  // namespace vorlen::platform
