#pragma once

// Whole reads and writes on an open descriptor: the kernel may move fewer
// bytes than asked, and a signal may interrupt a call; these loop until the
// job is done or a real error stops it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/expected.h"

namespace vorlen::platform {

// Writes every byte of `bytes`.
Expected<void> write_all(int fd, std::string_view bytes);

// Fills `buffer` from `fd`; fewer bytes only at the end of the file. The
// count read.
Expected<std::size_t> read_up_to(int fd, std::span<char> buffer);

// The same from `offset`, leaving the file's position alone (pread).
Expected<std::size_t> read_up_to_at(int fd, std::uint64_t offset, std::span<char> buffer);

// Everything from the current position to the end of the file.
Expected<std::string> read_to_end(int fd);

// Reads `fd` to its end, but never more than `limit` + 1 bytes: a result
// longer than `limit` means the file is over the bound, however its size
// looked when it was checked.
Expected<std::string> read_at_most(int fd, std::uint64_t limit);

}  // namespace vorlen::platform
