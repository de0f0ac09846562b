// Reading the release records. Every record of a Manifest refuses keys it
// does not list (a signed document with keys we do not understand must not
// be half-read); the Envelope skips them, so a server may add its own.

#include "common/json_reader.h"
#include "engine/release_records.h"

namespace vorlen {
namespace {

// Only the spellings "raw" and "zstd" are accepted, the same names chunk_encoding_name writes, so
// an encoding reads back as it was written.
json::Enumeration<ChunkEncoding> encoding_reader() {
    return json::Enumeration<ChunkEncoding>({{"raw", ChunkEncoding::raw}, {"zstd", ChunkEncoding::zstd}});
}

// Each record is built once in a function-local static, which C++ initializes exactly once even
// when first calls run concurrently, and is then used by every later read.
const json::Record<Chunk>& chunk_record() {
    static const auto record = json::Record<Chunk>("Chunk", json::UnknownKeys::refuse)
                                   .field("sha256", &Chunk::sha256)
                                   .field("size", &Chunk::size)
                                   .field("encoding", &Chunk::encoding, encoding_reader())
                                   .field("downloadSha256", &Chunk::download_sha256)
                                   .field("downloadSize", &Chunk::download_size);
    return record;
}

const json::Record<GameFile>& game_file_record() {
    static const auto record = json::Record<GameFile>("GameFile", json::UnknownKeys::refuse)
                                   .field("path", &GameFile::path)
                                   .field("size", &GameFile::size)
                                   .field("sha256", &GameFile::sha256)
                                   .field("executable", &GameFile::executable)
                                   .field("chunks", &GameFile::chunks, json::list(chunk_record()));
    return record;
}

const json::Record<Link>& link_record() {
    static const auto record =
        json::Record<Link>("Link", json::UnknownKeys::refuse).field("path", &Link::path).field("target", &Link::target);
    return record;
}

const json::Record<Manifest>& manifest_record() {
    // Reading checks only the shape and the types; whether the values are acceptable, the schema
    // number included, is judged afterwards by validate_manifest.
    static const auto record = json::Record<Manifest>("Manifest", json::UnknownKeys::refuse)
                                   .field("schema", &Manifest::schema)
                                   .field("gameId", &Manifest::game_id)
                                   .field("platform", &Manifest::platform)
                                   .field("channel", &Manifest::channel)
                                   .field("version", &Manifest::version)
                                   .field("sequence", &Manifest::sequence)
                                   .field("notes", &Manifest::notes)
                                   .field("totalBytes", &Manifest::total_bytes)
                                   .field("files", &Manifest::files, json::list(game_file_record()))
                                   .field("directories", &Manifest::directories)
                                   .field("links", &Manifest::links, json::list(link_record()));
    return record;
}

const json::Record<Envelope>& envelope_record() {
    // Skipped keys are not kept, so serialize_envelope writes back only payload and signature, and
    // any extra keys from the server are gone from the stored copy.
    static const auto record = json::Record<Envelope>("Envelope", json::UnknownKeys::skip)
                                   .field("payload", &Envelope::payload)
                                   .field("signature", &Envelope::signature);
    return record;
}

}  // namespace

// read_envelope takes the raw response body; read_manifest takes the bytes that the payload's
// Base64 decodes to.
Expected<Envelope> read_envelope(std::string_view bytes) { return json::read(bytes, envelope_record()); }

Expected<Manifest> read_manifest(std::string_view bytes) { return json::read(bytes, manifest_record()); }

}  // namespace vorlen
