// A chunk's transferred bytes through the chunk check. The transfer digest is
// made to match the input so that the decompression (window and size limits)
// is reached; the first eight bytes choose the declared size and encoding.

#include <cstring>

#include "engine/chunk_transfer.h"
#include "fuzz/fuzz_check.h"
#include "net/sha256_hex.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vorlen;
    if (size < 8) return 0;
    std::uint64_t header = 0;
    std::memcpy(&header, data, sizeof header);
    const std::string_view bytes = fuzz::as_text(data + 8, size - 8);

    Chunk chunk;
    chunk.encoding = (header & 1) ? ChunkEncoding::zstd : ChunkEncoding::raw;
    // Up to 4 MiB, past the 2 MiB chunk bound, so over-large declarations are tried too.
    chunk.size = (header >> 1) & ((std::uint64_t{1} << 22) - 1);
    chunk.download_size = bytes.size();
    chunk.download_sha256 = sha256_hex(bytes);
    chunk.sha256 = chunk.encoding == ChunkEncoding::raw ? chunk.download_sha256 : std::string(64, '0');

    auto verified = verify_chunk_data(bytes, chunk);
    if (verified.ok()) fuzz::require(verified->size() == chunk.size, "a verified chunk has its declared size");
    return 0;
}
