/*
 * Wraps read, pread and write in loops that retry on EINTR and continue after short transfers
 * until the request is done. read_at_most builds on read_up_to to cap how much one unbounded read
 * can take.
 */
#include "platform/file_io.h"

#include <unistd.h>

#include <array>
#include <cerrno>

namespace vorlen::platform {

Expected<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return Error::from_errno();
        }
        // After a short write, only the unwritten tail is sent again.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return success();
}

Expected<std::size_t> read_up_to(int fd, std::span<char> buffer) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + filled, buffer.size() - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Error::from_errno();
        }
        // Zero means end of file, so the count so far is returned, short of the buffer's size.
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    return filled;
}

Expected<std::size_t> read_up_to_at(int fd, std::uint64_t offset, std::span<char> buffer) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const ssize_t n =
            ::pread(fd, buffer.data() + filled, buffer.size() - filled, static_cast<off_t>(offset + filled));
        if (n < 0) {
            if (errno == EINTR) continue;
            return Error::from_errno();
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    return filled;
}

Expected<std::string> read_to_end(int fd) { return read_at_most(fd, UINT64_MAX); }

Expected<std::string> read_at_most(int fd, std::uint64_t limit) {
    std::string bytes;
    std::array<char, std::size_t{64} * 1024> block;
    // Asking for one byte past `limit` shows the caller an oversize file: with limit 10, up to 11
    // bytes are read. At UINT64_MAX, limit + 1 wraps to 0, so `most` stays at limit.
    const std::uint64_t most = limit + 1 == 0 ? limit : limit + 1;
    while (bytes.size() < most) {
        const std::uint64_t room = most - bytes.size();
        const std::size_t want = room < block.size() ? static_cast<std::size_t>(room) : block.size();
        VORLEN_TRY_ASSIGN(n, read_up_to(fd, std::span(block.data(), want)));
        bytes.append(block.data(), n);
        // read_up_to comes back short only at end of file, so a short block ends the loop.
        if (n < want) break;
    }
    return bytes;
}

}  // namespace vorlen::platform
