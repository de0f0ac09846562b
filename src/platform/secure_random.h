#pragma once

// Random bytes from the kernel's cryptographic generator.

#include <cstddef>
#include <span>

#include "common/expected.h"

namespace vorlen::platform {

Expected<void> fill_secure_random(std::span<unsigned char> out);

}  // namespace vorlen::platform
