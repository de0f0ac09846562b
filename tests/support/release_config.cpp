/*
 * Builds a launcher configuration for game maravelvorlen on stable that launches bin/vorlen with
 * no arguments on linux-x86_64.
 */
#include "support/release_config.h"

namespace vorlen::testing {

LauncherConfig release_config_for(const std::string& public_key_hex) {
    LauncherConfig config;
    config.id = "maravelvorlen";
    config.channel = "stable";
    config.public_key = public_key_hex;
    config.platforms["linux-x86_64"] = Launch{"bin/vorlen", {}};
    return config;
}

}  // namespace vorlen::testing
