#pragma once

// Copying a byte range from one open file into another inside the kernel
// (copy_file_range: no trip through user memory, and a shared-extent copy
// on file systems that offer one).

#include <cstdint>

#include "common/expected.h"

namespace vorlen::platform {

// Copies `size` bytes at `from_offset` of `from` to `to_offset` of `to`.
// Falls back to reading and writing where the kernel cannot copy between
// these files. A source that ends early is an error.
Expected<void> copy_file_bytes(int from, std::uint64_t from_offset, int to, std::uint64_t to_offset,
                               std::uint64_t size);

}  // namespace vorlen::platform
