#pragma once

// The records of a signed game release: the Envelope as the release server
// serves it (and as it is stored beside each installed version) and the
// Manifest signed inside it. These are plain values; what they may contain
// is judged by validate_manifest and verify_release.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"

namespace vorlen {

enum class ChunkEncoding { raw, zstd };

// One piece of a file as the release server stores it.
struct Chunk {
    std::string sha256;      // of the uncompressed piece
    std::uint64_t size = 0;  // uncompressed length
    ChunkEncoding encoding = ChunkEncoding::raw;
    std::string download_sha256;  // of the bytes as transferred; names "chunks/<digest>"
    std::uint64_t download_size = 0;

    bool operator==(const Chunk&) const = default;
};

struct GameFile {
    std::string path;  // relative, "/"-separated, below the version's game folder
    std::uint64_t size = 0;
    std::string sha256;
    bool executable = false;
    std::vector<Chunk> chunks;  // joined in order they make the file

    bool operator==(const GameFile&) const = default;
};

struct Link {
    std::string path;
    std::string target;  // relative to the folder holding the link

    bool operator==(const Link&) const = default;
};

struct Manifest {
    std::uint32_t schema = 0;
    std::string game_id;
    std::string platform;
    std::string channel;
    std::string version;
    std::uint64_t sequence = 0;
    std::string notes;
    std::uint64_t total_bytes = 0;
    std::vector<GameFile> files;
    std::vector<std::string> directories;
    std::vector<Link> links;

    bool operator==(const Manifest&) const = default;
};

// The signed wrapper: the Manifest's JSON bytes in standard Base64 and the
// Ed25519 signature over those decoded bytes in hexadecimal.
struct Envelope {
    std::string payload;
    std::string signature;

    bool operator==(const Envelope&) const = default;
};

// The name of an encoding as releases write it: "raw" or "zstd".
std::string_view chunk_encoding_name(ChunkEncoding encoding);

// {"payload":"...","signature":"..."}: no white space, no final line feed,
// only the JSON escapes that strings require.
std::string serialize_envelope(const Envelope& envelope);

// Reads a whole document as an Envelope; keys it does not know are skipped.
// The error is the JSON reader's message with its position.
Expected<Envelope> read_envelope(std::string_view bytes);

// Reads decoded payload bytes as a Manifest; unknown keys are refused.
Expected<Manifest> read_manifest(std::string_view bytes);

}  // namespace vorlen
