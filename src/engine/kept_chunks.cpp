#include "engine/kept_chunks.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>

#include "engine/game_layout.h"

namespace vorlen {
namespace {

// The length of the regular file `name` in `folder`, with no other name
// when `alone` (a part file with another name is started over, not
// continued); nothing otherwise.
std::optional<std::uint64_t> file_length(int folder, const std::string& name, bool alone) {
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    if (alone && info.st_nlink != 1) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

}  // namespace

std::uint64_t share_of_chunk(const Chunk& chunk, std::uint64_t download_bytes) {
    if (chunk.download_size == 0) return 0;
    const std::uint64_t received = std::min(download_bytes, chunk.download_size);
    if (received == chunk.download_size) return chunk.size;
    // A validated chunk is at most 2 MiB either way: the product fits.
    return received * chunk.size / chunk.download_size;
}

KeptChunks find_kept_chunks(const RootFolder& root, const std::vector<const Chunk*>& pending,
                            const std::vector<bool>& deferred) {
    KeptChunks kept;
    const auto store = root.open_folder(root.path() / kDownloadsDirName);
    if (!store) return kept;
    for (std::size_t index = 0; index < pending.size(); ++index) {
        const Chunk& chunk = *pending[index];
        if (deferred[index] || kept.chunks.contains(chunk.sha256)) continue;
        KeptChunk found;
        if (file_length(store->get(), chunk.sha256, false) == chunk.size) {
            found = {chunk.download_size, chunk.size};
        } else if (const auto part =
                       file_length(store->get(), chunk.download_sha256 + std::string(kPartialSuffix), true)) {
            // The download goes on from there; a longer file starts over.
            if (*part > chunk.download_size) continue;
            found = {*part, share_of_chunk(chunk, *part)};
        }
        if (found.bytes == 0) continue;
        kept.chunks.emplace(chunk.sha256, found);
        kept.bytes += found.bytes;
    }
    return kept;
}

}  // namespace vorlen
