#pragma once

// What an earlier run of the job (a paused or failed install) left in the
// chunk store that this run keeps: chunks verified whole, and the first
// bytes of chunks whose download this run continues by range. They count
// as obtained from the job's first report on, so a resumed install starts
// from what it kept rather than climbing back to it while the workers read
// them again or finish their downloads.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/release_records.h"
#include "engine/root_folder.h"

namespace vorlen {

struct KeptChunk {
    std::uint64_t download_bytes = 0;  // of its transfer: the part file's length, or all of it
    std::uint64_t bytes = 0;           // what that makes of the chunk's uncompressed size
};

struct KeptChunks {
    std::unordered_map<std::string_view, KeptChunk> chunks;  // by sha256; points into the manifest
    std::uint64_t bytes = 0;                                 // their sum

    [[nodiscard]] KeptChunk of(const Chunk& chunk) const {
        const auto found = chunks.find(chunk.sha256);
        return found == chunks.end() ? KeptChunk{} : found->second;
    }
};

// The share of a chunk that `download_bytes` of its transfer make: in
// proportion, and whole only once the transfer is.
std::uint64_t share_of_chunk(const Chunk& chunk, std::uint64_t download_bytes);

// Looks at the chunk store through `root` for the pending chunks that are
// not `deferred` (those are copied with their file and count when the copy
// lands). Only looked at, never followed or read: a name that is not a
// regular file counts as nothing kept, a store file of the wrong length
// too, and the worker finds out the rest (a store file that fails its
// digest, a part file that does not verify).
KeptChunks find_kept_chunks(const RootFolder& root, const std::vector<const Chunk*>& pending,
                            const std::vector<bool>& deferred);

}  // namespace vorlen
