#pragma once

#include <string>

#include "launcher/launcher_config.h"

namespace vorlen::testing {

// The smallest launcher configuration that accepts releases of the game
// "maravelvorlen" on "stable" whose Linux entry is "bin/vorlen", signed by
// the key with this hexadecimal public key.
LauncherConfig release_config_for(const std::string& public_key_hex);

}  // namespace vorlen::testing
