// The release gate on its largest input: a signed manifest of 100,000
// entries close to the 16 MiB bound, decoded, checked, read and validated.
// Every install, release check and launch pays for this once.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <string>

#include "common/base64.h"
#include "common/hex.h"
#include "engine/manifest_validation.h"
#include "engine/release_signature.h"

namespace {

using namespace vorlen;

// Returns 64 characters: the salt, then n in lower-case hex padded with zeros to 63 digits; e.g. n
// = 10 with salt 'c' gives 'c', 62 zeros and 'a'. The salt keeps the file and chunk digests of the
// same index apart.
std::string hex_digest(std::size_t n, char salt) {
    char text[65];
    std::snprintf(text, sizeof text, "%c%063zx", salt, n);
    return text;
}

// 40,000 files of one chunk each and 60,000 folders.
std::string manifest_text() {
    // Each file has one raw chunk of 1000 bytes whose download digest and size equal its own.
    std::string files;
    for (std::size_t i = 0; i < 40'000; ++i) {
        const std::string chunk = hex_digest(i, 'c');
        if (i) files += ',';
        files += R"({"path":"data/f)" + std::to_string(i) + R"(.bin","size":1000,"sha256":")" + hex_digest(i, 'f') +
                 R"(","executable":false,"chunks":[{"sha256":")" + chunk +
                 R"(","size":1000,"encoding":"raw","downloadSha256":")" + chunk + R"(","downloadSize":1000}]})";
    }
    // Adds the executable with no chunks and size 0, the path the config's platform entry names.
    files +=
        R"(,{"path":"bin/vorlen","size":0,"sha256":")" + hex_digest(0, 'e') + R"(","executable":true,"chunks":[]})";
    // The folder list is "data", "bin" and the "d/N" entries; "d" is then put in front of them
    // all.
    std::string dirs = R"("data","bin")";
    for (std::size_t i = 0; i < 59'996; ++i) dirs += ",\"d/" + std::to_string(i) + '"';
    dirs = R"("d",)" + dirs;
    // totalBytes is 40,000 files of 1000 bytes each; the executable adds nothing.
    return R"({"schema":2,"gameId":"maravelvorlen","platform":"linux-x86_64","channel":"stable","version":"1","sequence":1,)"
           R"("notes":"","totalBytes":40000000,"files":[)" +
           files + R"(],"directories":[)" + dirs + R"(],"links":[]})";
}

// Signs the manifest with a fresh Ed25519 key. The envelope carries the Base64 text and the hex
// signature, and the config carries the hex public key. Its id, channel and platform match the
// manifest's gameId, channel and platform.
struct Fixture {
    Fixture() {
        text = manifest_text();
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"),
                                                                &EVP_PKEY_free);
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        // An Ed25519 signature is 64 bytes and a raw public key 32, which is why these arrays have
        // fixed sizes.
        unsigned char signature[64];
        std::size_t size = sizeof signature;
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get());
        // Ed25519 signs the whole message in one call with no separate digest, so no digest is
        // given to the init call.
        EVP_DigestSign(ctx.get(), signature, &size, reinterpret_cast<const unsigned char*>(text.data()), text.size());
        unsigned char raw[32];
        std::size_t raw_size = sizeof raw;
        EVP_PKEY_get_raw_public_key(key.get(), raw, &raw_size);
        envelope = Envelope{encode_base64(text), encode_hex(signature, 64)};
        config.id = "maravelvorlen";
        config.channel = "stable";
        config.public_key = encode_hex(raw, 32);
        config.platforms["linux-x86_64"] = Launch{"bin/vorlen", {}};
    }
    std::string text;
    Envelope envelope;
    LauncherConfig config;
};

// The local static builds the fixture once, on first use, so key generation and text building stay
// out of every timing and are shared by all three benchmarks.
const Fixture& fixture() {
    static const Fixture f;
    return f;
}

// Times the full path: Base64 decoding, signature check, reading and validation.
void BM_VerifyRelease(benchmark::State& state) {
    const auto& f = fixture();
    for (auto _ : state) {
        auto manifest = verify_release(f.envelope, f.config, "linux-x86_64");
        if (!manifest) state.SkipWithError(manifest.error().text().c_str());
        benchmark::DoNotOptimize(manifest);
    }
    // Counts the manifest text, not its longer Base64 form.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.text.size()));
}
BENCHMARK(BM_VerifyRelease)->Unit(benchmark::kMillisecond);

// Times parsing alone; the result is not checked.
void BM_ReadManifest(benchmark::State& state) {
    const auto& f = fixture();
    for (auto _ : state) {
        auto manifest = read_manifest(f.text);
        benchmark::DoNotOptimize(manifest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.text.size()));
}
BENCHMARK(BM_ReadManifest)->Unit(benchmark::kMillisecond);

// The manifest is read once outside the loop, so only validation is timed.
void BM_ValidateManifest(benchmark::State& state) {
    const auto& f = fixture();
    const auto manifest = read_manifest(f.text);
    for (auto _ : state) {
        auto valid = validate_manifest(*manifest, f.config, "linux-x86_64");
        if (!valid) state.SkipWithError(valid.error().text().c_str());
        benchmark::DoNotOptimize(valid);
    }
}
BENCHMARK(BM_ValidateManifest)->Unit(benchmark::kMillisecond);

}  // namespace
