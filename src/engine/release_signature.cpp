/*
 * Admits a release only when its payload, decoded from base64 and no larger than
 * kMaxManifestBytes, carries a strict Ed25519 signature by the configured key. Only then are those
 * same bytes parsed as a manifest and validated for the platform. Each failure returns an Error
 * with context the user can read.
 */
#include "engine/release_signature.h"

#include <span>
#include <string>
#include <vector>

#include "common/base64.h"
#include "common/hex.h"
#include "engine/manifest_validation.h"
#include "net/ed25519_strict.h"

namespace vorlen {
namespace {

constexpr std::string_view kBadSignature = "Release signature is invalid. No game files were changed.";
constexpr std::string_view kEquationFailed = "Verification equation was not satisfied";

// The verifier's error carries its cause twice: once in its own text and
// once as the next entry of the chain.
Error signature_error(std::string_view cause) {
    return Error(std::string(cause)).with_context("signature error: " + std::string(cause));
}

Error invalid_signature(std::string_view cause) {
    return signature_error(cause).with_context(std::string(kBadSignature));
}

}  // namespace

Expected<Manifest> verify_release(const Envelope& envelope, const LauncherConfig& config, std::string_view platform) {
    auto payload = decode_base64(envelope.payload);
    if (!payload) return std::move(payload).error().with_context("Invalid release encoding.");
    const std::vector<std::uint8_t>& message = *payload;
    // The bound applies to the decoded bytes and is checked before any key or signature work.
    if (message.size() > kMaxManifestBytes) return Error("Release manifest is too large.");

    if (!config.public_key) return Error("Game releases are not configured yet.");
    VORLEN_TRY_ASSIGN(key, decode_hex(*config.public_key));
    if (key.size() != 32) return Error("Invalid release key.");
    VORLEN_TRY_ASSIGN(signature, decode_hex(envelope.signature));
    if (signature.size() != 64) return Error("signature error");

    // The fixed-extent spans rely on the size checks above: 32 key bytes, and 64 signature bytes
    // split into R (the first half) and S (the second half).
    const std::span<const std::uint8_t, 32> key_bytes(key.data(), 32);
    const std::span<const std::uint8_t, 64> signature_bytes(signature.data(), 64);
    const std::span<const std::uint8_t, 32> r_bytes = signature_bytes.first<32>();
    const std::span<const std::uint8_t, 32> s_bytes = signature_bytes.last<32>();

    if (!ed25519::is_point(key_bytes)) return signature_error("Cannot decompress Edwards point");
    // From here on, failures carry the user-facing sentence on top; the bad-key failure above does
    // not.
    if (!ed25519::is_canonical_scalar(s_bytes)) return invalid_signature("Cannot use scalar with high-bit set");
    // A small-order R, a small-order key and a failed equation all give the same cause text.
    if (!ed25519::is_point(r_bytes) || ed25519::is_small_order(r_bytes) || ed25519::is_small_order(key_bytes) ||
        !ed25519::equation_holds(key_bytes, signature_bytes, message))
        return invalid_signature(kEquationFailed);

    // The parsed text is the very buffer the signature was checked over.
    const std::string_view text(reinterpret_cast<const char*>(message.data()), message.size());
    auto manifest = read_manifest(text);
    if (!manifest) return std::move(manifest).error().with_context("Unsupported release manifest.");
    VORLEN_TRY(validate_manifest(*manifest, config, platform));
    return std::move(manifest).value();
}

}  // namespace vorlen
