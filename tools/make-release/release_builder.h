#pragma once

// Builds a signed game release from a folder of files: the chunk files a
// release server stores under chunks/, the Manifest, and the Envelope
// written to releases/<channel>/<platform>/latest.json. Tests and benchmarks
// use it as their fixture maker, so it also offers ways to make the faulty
// releases the launcher must refuse.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/expected.h"
#include "engine/release_records.h"
#include "make-release/signing_key.h"

namespace vorlen::release_builder {

inline constexpr std::uint64_t kDefaultChunkSize = 2u << 20;
inline constexpr int kDefaultZstdLevel = 3;

// What a signature covers. Anything but the payload bytes makes a release
// that a correct verifier refuses.
enum class SignedBytes { payload, base64_text };

struct SealOptions {
    SignedBytes signed_bytes = SignedBytes::payload;
    bool upper_case_signature = false;
    // Runs after signing, to tamper with a release whose signature was good.
    std::function<void(Envelope&)> after_signing;
};

struct ReleaseIdentity {
    std::string game_id;
    std::string channel;
    std::string platform;
    std::string version;
    std::uint64_t sequence = 1;
    std::string notes;
};

struct BuildOptions {
    std::filesystem::path input;
    std::filesystem::path out;
    ReleaseIdentity identity;
    std::uint64_t chunk_size = kDefaultChunkSize;  // 1 to 2 MiB
    int zstd_level = kDefaultZstdLevel;
    unsigned threads = 0;  // 0: one per processor
    // Runs on the finished Manifest before it is written and signed, to
    // override sizes, digests or paths.
    std::function<void(Manifest&)> edit_manifest;
    // Runs on the Manifest's JSON text before it is signed.
    std::function<void(std::string&)> edit_manifest_text;
    SealOptions seal;
};

struct BuiltRelease {
    Manifest manifest;
    std::string manifest_text;  // the signed payload bytes
    Envelope envelope;
    std::filesystem::path latest;    // the written latest.json
    std::uint64_t stored_bytes = 0;  // bytes of the distinct chunk files
};

// The Manifest as compact JSON with its keys in declared order.
std::string manifest_to_json(const Manifest& manifest);

// Signs `manifest_text` and wraps it in an Envelope.
Envelope seal_manifest(std::string_view manifest_text, const SigningKey& key, const SealOptions& options = {});

// Chunks every file below options.input (in byte order of their paths),
// stores each chunk raw or zstd-compressed, whichever is smaller, and writes
// the signed latest.json last, so a failed build never leaves a release that
// points at missing chunks. Symbolic links become the release's links;
// files with an execute bit in their mode are flagged executable.
Expected<BuiltRelease> build_release(const BuildOptions& options, const SigningKey& key);

}  // namespace vorlen::release_builder
