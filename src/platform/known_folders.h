#pragma once

// The per-user folder for application data: $XDG_DATA_HOME when it is an
// absolute path, else ~/.local/share.

#include <filesystem>

#include "common/expected.h"
#include "platform/environment.h"

namespace vorlen::platform {

Expected<std::filesystem::path> local_data_folder(const EnvironmentLookup& env);

}  // namespace vorlen::platform
