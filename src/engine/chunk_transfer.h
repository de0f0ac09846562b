#pragma once

// The verified, uncompressed bytes of one chunk, obtained from a file of an
// installed version, from the chunk store in the game root, or from the
// release server with resumption. Whatever the server sends, nothing reaches
// a store file unverified and a part file never grows past the chunk's
// download size.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/byte_buffer.h"
#include "common/expected.h"
#include "engine/chunk_workspace.h"
#include "engine/engine_context.h"
#include "engine/release_records.h"
#include "net/sha256_hex.h"

namespace vorlen {

inline constexpr std::string_view kDownloadPaused =
    "Download paused. Verified chunks are saved; choose Resume to continue.";
inline constexpr std::string_view kDownloadStopped = "Download stopped.";
inline constexpr std::string_view kUnexpectedDownloadResponse = "Unexpected download response.";
inline constexpr std::string_view kInvalidDownloadRange = "Server returned an invalid download range.";
inline constexpr std::string_view kOversizedChunk = "Server sent an oversized chunk.";
inline constexpr std::string_view kDownloadEndedEarly = "Download ended early.";
inline constexpr std::string_view kDownloadChecksumFailed = "Downloaded data failed checksum verification.";
inline constexpr std::string_view kCompressedDataInvalid =
    "Compressed game data is invalid or exceeds its declared size.";
inline constexpr std::string_view kDecompressedSizeInvalid = "Decompressed chunk has an invalid size.";
inline constexpr std::string_view kDecompressedChecksumFailed = "Decompressed game data failed checksum verification.";

// Where a chunk already lies inside a file of an installed version.
struct LocalChunk {
    std::filesystem::path path;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};
// By the chunk's sha256.
using LocalChunkMap = std::unordered_map<std::string, LocalChunk>;

// root/downloads/<sha256>: a verified, uncompressed chunk.
std::filesystem::path chunk_store_path(const std::filesystem::path& root, const Chunk& chunk);
// root/downloads/<downloadSha256>.part: the first bytes of a transfer.
std::filesystem::path chunk_part_path(const std::filesystem::path& root, const Chunk& chunk);

// The pause message when the context is paused, else "Download stopped."
// when `stop` is set, else nothing.
Expected<void> check_interrupted(const EngineContext& context, const std::atomic<bool>& stop);

// Checks the transferred bytes (length and digest), decodes zstd with a
// window of at most 2 MiB into exactly `size` bytes, and checks the result's
// digest. Returns the uncompressed bytes.
Expected<std::string> verify_chunk_data(std::string_view data, const Chunk& chunk);

// One attempt at the chunk's transfer, resuming `part` where it can. A part
// file with more than one name is never written: the transfer starts over
// in a new file. Every body byte received is added to `downloaded`, refused
// ones included.
Expected<std::string> download_chunk(const EngineContext& context, const Chunk& chunk,
                                     const std::filesystem::path& part, const std::atomic<bool>& stop,
                                     std::atomic<std::uint64_t>& downloaded);

// The chunk read back from an installed file when the map knows it and the
// bytes still match; any failure only means nothing. The file is opened
// beneath the game root `root` (the job's held descriptor where one was
// handed to the workspace), never through a link.
std::optional<std::string> reuse_installed_chunk(const std::filesystem::path& root, const Chunk& chunk,
                                                 const LocalChunkMap& local);

// The chunk from the chunk store when present and intact; a stale store file
// is deleted. A missing store file is nothing; a link on the way, a file
// that cannot be read and any other failure are errors naming the path.
Expected<std::optional<std::string>> reuse_staged_chunk(const std::filesystem::path& root, const Chunk& chunk);

// Keeps verified bytes in the chunk store (temporary file renamed over the
// store file) and removes the part file.
Expected<void> store_chunk(const std::filesystem::path& root, const Chunk& chunk, std::string_view bytes,
                           const std::filesystem::path& part);

// The same operations on buffers that a worker reuses from chunk to chunk
// (see ChunkWorkspace); the checks, their order and their texts are those
// of the functions above.
Expected<ByteBuffer> verify_chunk_data(ByteBuffer data, const Chunk& chunk, ChunkWorkspace& workspace);
Expected<ByteBuffer> download_chunk(const EngineContext& context, const Chunk& chunk, const std::filesystem::path& part,
                                    const std::atomic<bool>& stop, std::atomic<std::uint64_t>& downloaded,
                                    ChunkWorkspace& workspace);
std::optional<ByteBuffer> reuse_installed_chunk(const std::filesystem::path& root, const Chunk& chunk,
                                                const LocalChunkMap& local, ChunkWorkspace& workspace);
Expected<std::optional<ByteBuffer>> reuse_staged_chunk(const std::filesystem::path& root, const Chunk& chunk,
                                                       ChunkWorkspace& workspace);

// store_chunk for the bytes download_chunk has just returned from `part`.
// The part file of a raw chunk holds exactly the verified store bytes, so
// it is renamed into place rather than written a second time, as long as
// it has no other name.
Expected<void> store_downloaded_chunk(const std::filesystem::path& root, const Chunk& chunk, std::string_view bytes,
                                      const std::filesystem::path& part, ChunkWorkspace& workspace);

}  // namespace vorlen
