/*
 * Copies a byte range between two open files, first with copy_file_range so the kernel moves the
 * bytes. When the kernel reports that it cannot copy between this pair, it switches to a
 * user-space block moved with pread and pwrite. The fallback starts from the offsets and the
 * remaining size that the kernel path had reached, so bytes already copied are not copied again.
 */
#include "platform/file_copy.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <span>

#include "platform/file_io.h"

namespace vorlen::platform {
namespace {

constexpr std::size_t kFallbackBlock = 131'072;

Error source_ended_early() { return Error("The source file ended before the bytes to copy."); }

Expected<void> copy_through_memory(int from, off_t from_offset, int to, off_t to_offset, std::uint64_t size) {
    // One block serves the whole copy; make_unique_for_overwrite leaves it uninitialised, since
    // each read fills it before it is written.
    const auto block = std::make_unique_for_overwrite<char[]>(kFallbackBlock);
    while (size > 0) {
        // The last round takes only what is left: a size of 300000 reads 131072, 131072, then
        // 37856 bytes.
        const std::size_t want = size < kFallbackBlock ? static_cast<std::size_t>(size) : kFallbackBlock;
        VORLEN_TRY_ASSIGN(got,
                          read_up_to_at(from, static_cast<std::uint64_t>(from_offset), std::span(block.get(), want)));
        // A zero-byte read means the source hit its end before `size` reached zero.
        if (got == 0) return source_ended_early();
        // pwrite may write fewer bytes than asked, so this loop writes the rest at the advanced
        // offset until the whole block is out.
        for (std::size_t written = 0; written < got;) {
            const ssize_t n =
                ::pwrite(to, block.get() + written, got - written, to_offset + static_cast<off_t>(written));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return Error::from_errno();
            written += static_cast<std::size_t>(n);
        }
        from_offset += static_cast<off_t>(got);
        to_offset += static_cast<off_t>(got);
        size -= got;
    }
    return {};
}

}  // namespace

Expected<void> copy_file_bytes(int from, std::uint64_t from_offset, int to, std::uint64_t to_offset,
                               std::uint64_t size) {
    auto in = static_cast<off_t>(from_offset);
    auto out = static_cast<off_t>(to_offset);
    while (size > 0) {
        // Given pointers, copy_file_range advances `in` and `out` by the bytes it copied, so a
        // later fallback resumes exactly there.
        const ssize_t n = ::copy_file_range(from, &in, to, &out, static_cast<std::size_t>(size), 0);
        if (n < 0 && errno == EINTR) continue;
        // These errors mean the kernel cannot copy between these files, for example across
        // filesystems (EXDEV).
        if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL))
            return copy_through_memory(from, in, to, out, size);
        if (n < 0) return Error::from_errno();
        // Zero bytes copied with `size` still above zero means the source ended first.
        if (n == 0) return source_ended_early();
        size -= static_cast<std::uint64_t>(n);
    }
    return {};
}

}  // namespace vorlen::platform
