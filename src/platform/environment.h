#pragma once

// Read-only access to environment variables, behind a function so that the
// code that interprets them can be tested with any set. The launcher never
// changes its own environment.

#include <functional>
#include <optional>
#include <string>

namespace vorlen::platform {

using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The process's own environment.
EnvironmentLookup process_environment();

}  // namespace vorlen::platform
