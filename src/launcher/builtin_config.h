#pragma once

// The launcher configuration document this build was made with, byte for
// byte (the build option VORLEN_LAUNCHER_CONFIG names it). Nothing of it is
// read from disk at run time.

#include <string_view>

namespace vorlen {

std::string_view builtin_launcher_config();

}  // namespace vorlen
