#pragma once

// The per-user folder for application data: $XDG_DATA_HOME when it is an
// absolute path, else ~/.local/share.

#include <filesystem>

#include "common/expected.h"
#include "platform/environment.h"

namespace vorlen::platform {

Expected<std::filesystem::path> local_data_folder(const EnvironmentLookup& env);

// Creates `folder` with its missing parents; one already there is fine.
// A failure reads "Could not create the folder <folder>" with the system's
// error as cause.
Expected<void> create_folder(const std::filesystem::path& folder);

}  // namespace vorlen::platform
