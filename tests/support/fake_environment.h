#pragma once

#include <map>
#include <string>

#include "platform/environment.h"

namespace vorlen::testing {

// An environment that holds exactly these variables.
platform::EnvironmentLookup fake_environment(std::map<std::string, std::string> variables);

}  // namespace vorlen::testing
