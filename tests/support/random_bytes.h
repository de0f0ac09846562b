#pragma once

#include <cstddef>
#include <string>

namespace vorlen::testing {

// `n` bytes that do not compress, the same for the same seed.
std::string random_bytes(std::size_t n, unsigned seed);

}  // namespace vorlen::testing
