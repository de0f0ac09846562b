#pragma once

#include <string>

#include "common/expected.h"

namespace vorlen::shell {

// The launcher's per-user data folder: $XDG_DATA_HOME (when absolute) or
// ~/.local/share, joined with the application identifier; created when
// missing.
Expected<std::string> launcher_data_folder();

}  // namespace vorlen::shell
