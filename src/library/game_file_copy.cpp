#include "library/game_file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <string>
#include <system_error>

#include "platform/file_io.h"
#include "platform/file_sync.h"
#include "platform/regular_file.h"
#include "platform/unique_fd.h"

namespace vorlen {
namespace {

constexpr std::size_t kCopyBlock = 8192;

// Copies until the end of `from` or until `limit` bytes; the count copied.
// A failed read or write is a copy_file_error.
Expected<std::uint64_t> copy_bytes(int from, int to, std::uint64_t limit, const std::atomic<bool>* stop) {
    std::array<char, kCopyBlock> block{};
    std::uint64_t copied = 0;
    while (copied < limit) {
        // A game file may be gigabytes; closing must not wait for its end.
        if (stop && stop->load()) return Error(std::string(kFolderChangeAbandoned));
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), limit - copied));
        auto n = platform::read_up_to(from, std::span(block.data(), want));
        if (!n) return copy_file_error(std::move(n).error());
        auto written = platform::write_all(to, std::string_view(block.data(), *n));
        if (!written) return copy_file_error(std::move(written).error());
        copied += *n;
        if (*n < want) break;
    }
    return copied;
}

}  // namespace

Error copy_file_error(Error error) { return std::move(error).with_context(std::string(kCouldNotCopyGameFile)); }

Expected<void> create_dirs(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) return Error::from_os(ec.value());
    return success();
}

Expected<void> copy_game_file(const std::filesystem::path& source, const std::filesystem::path& target,
                              std::uint64_t size, const std::atomic<bool>* stop) {
    // Game files are ordinary files; a link, pipe, folder or device in
    // their place is never copied or read.
    auto opened = platform::open_regular_file(source, O_RDONLY, platform::LinkPolicy::refuse);
    if (!opened) {
        if (opened.error().os_code()) return std::move(opened).error();
        return std::move(opened).error().with_context(std::string(kInvalidGameFile));
    }
    platform::UniqueFd in = std::move(*opened);
    struct stat attributes {};
    if (::fstat(in.get(), &attributes) != 0) return Error::from_errno();
    // Owner-only until the copy is complete; the source's bits come last,
    // so a read-only file can still be written here.
    VORLEN_TRY_ASSIGN(
        out, platform::open_regular_file(target, O_WRONLY | O_CREAT | O_TRUNC, platform::LinkPolicy::refuse, 0600));

    const std::uint64_t limit = size == std::numeric_limits<std::uint64_t>::max() ? size : size + 1;
    VORLEN_TRY_ASSIGN(copied, copy_bytes(in.get(), out.get(), limit, stop));
    in.reset();
    if (copied != size) return Error(std::string(kGameFileChangedWhileCopying));
    VORLEN_TRY(platform::sync_file(out.get()));
    if (::fchmod(out.get(), attributes.st_mode & 07777) != 0) return Error::from_errno();
    return success();
}

}  // namespace vorlen
