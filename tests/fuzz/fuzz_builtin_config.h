#pragma once

// The launcher's built-in configuration, read once for a fuzz target.

#include "fuzz/fuzz_check.h"
#include "launcher/builtin_config.h"
#include "launcher/launcher_config.h"

namespace vorlen::fuzz {

inline const LauncherConfig& builtin_config() {
    static const LauncherConfig value = [] {
        auto read = read_launcher_config(builtin_launcher_config());
        require(read.ok(), "the built-in configuration reads");
        return *read;
    }();
    return value;
}

}  // namespace vorlen::fuzz
