#pragma once

// Random bytes from the kernel's cryptographic generator.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "common/expected.h"

namespace vorlen::platform {

Expected<void> fill_secure_random(std::span<unsigned char> out);

// `prefix` followed by six random letters and digits: a name for a file or
// folder of our own that another one is unlikely to have taken.
Expected<std::string> random_file_name(std::string_view prefix);

}  // namespace vorlen::platform
