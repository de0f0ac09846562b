/*
 * Verifies a launcher update against a minisign signature. Both Base64 inputs are decoded to text
 * and split into lines, and their second lines are decoded again into fixed-size binary records.
 * The key ids must match. The signature is then checked over the bytes or over their BLAKE2b-512
 * digest, and finally the global signature is checked over the signature followed by the trusted
 * comment. Every parsing failure gives the same malformed-data error.
 */
#include "launcher/update_signature.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/base64.h"
#include "net/ed25519_strict.h"

namespace vorlen {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

Error malformed() { return Error("Invalid encoding in minisign data"); }

struct PublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct Signature {
    bool prehashed = false;
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// Only a Base64 failure gives nothing; the decoded bytes are taken as text without further checks.
std::optional<std::string> decode_text(std::string_view base64) {
    auto bytes = decode_base64(base64);
    if (!bytes.ok()) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

// The file's lines without their line ends; a last line end is optional.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // One trailing carriage return is stripped, so CRLF files split like LF ones. "a\n" yields
        // one line; "a\n\n" yields two, the second empty.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

Expected<PublicKey> parse_public_key(std::string_view base64) {
    auto text = decode_text(base64);
    if (!text) return malformed();
    auto lines = lines_of(*text);
    // The text must have exactly two lines. A trailing line end is accepted, but an extra blank
    // line makes three and is refused.
    if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) return malformed();
    auto raw = decode_base64(lines[1]);
    // The record is 42 bytes: a 2-byte algorithm tag, an 8-byte key id and the 32-byte Ed25519
    // key, copied below from offsets 2 and 10.
    if (!raw.ok() || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') return malformed();
    PublicKey key;
    std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
    std::copy_n(raw->begin() + 10, 32, key.key.begin());
    return key;
}

Expected<Signature> parse_signature(std::string_view base64) {
    auto text = decode_text(base64);
    if (!text) return malformed();
    auto lines = lines_of(*text);
    if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) return malformed();
    auto raw = decode_base64(lines[1]);
    // The record is 74 bytes: the 2-byte tag, the 8-byte key id and the 64-byte signature.
    if (!raw.ok() || raw->size() != 74 || (*raw)[0] != 'E') return malformed();
    Signature signature;
    // The tag's second byte picks the form: 'D' means prehashed and 'd' means legacy; anything
    // else is malformed.
    if ((*raw)[1] == 'D')
        signature.prehashed = true;
    else if ((*raw)[1] != 'd')
        return malformed();
    std::copy_n(raw->begin() + 2, 8, signature.key_id.begin());
    std::copy_n(raw->begin() + 10, 64, signature.signature.begin());
    // The trusted comment is kept verbatim after its prefix, because the global signature covers
    // exactly those bytes.
    signature.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
    auto global = decode_base64(lines[3]);
    if (!global.ok() || global->size() != 64) return malformed();
    std::copy_n(global->begin(), 64, signature.global_signature.begin());
    return signature;
}

std::optional<std::array<std::uint8_t, 64>> blake2b_512(std::span<const char> bytes) {
    std::array<std::uint8_t, 64> digest{};
    unsigned int size = 0;
    // A failed digest or an unexpected length yields nothing, which the caller reports as a failed
    // verification.
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_blake2b512(), nullptr) != 1 || size != 64)
        return std::nullopt;
    return digest;
}

// Strict Ed25519, as the signing tool's own verifier is: a small-order key
// or commitment and a non-canonical scalar are refused before the equation.
bool holds(const PublicKey& key, const std::array<std::uint8_t, 64>& signature, std::span<const std::uint8_t> message) {
    ed25519::PointBytes r(signature.data(), 32);
    ed25519::PointBytes s(signature.data() + 32, 32);
    if (!ed25519::is_canonical_scalar(s) || ed25519::is_small_order(r) || ed25519::is_small_order(key.key))
        return false;
    return ed25519::equation_holds(key.key, signature, message);
}

}  // namespace

Expected<void> verify_update_signature(std::span<const char> bytes, std::string_view signature_base64,
                                       std::string_view public_key_base64) {
    VORLEN_TRY_ASSIGN(key, parse_public_key(public_key_base64));
    VORLEN_TRY_ASSIGN(signature, parse_signature(signature_base64));
    // The key ids are compared before any curve work, so a wrong key gets its own message.
    if (signature.key_id != key.key_id)
        return Error("The signature was created with a different key than the one provided");

    const Error failed("The signature verification failed");
    std::span<const std::uint8_t> message(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    // The digest is declared outside the branch so that the span pointed at it below stays valid
    // through the check.
    std::optional<std::array<std::uint8_t, 64>> digest;
    if (signature.prehashed) {
        digest = blake2b_512(bytes);
        if (!digest) return failed;
        message = *digest;
    }
    if (!holds(key, signature.signature, message)) return failed;

    // The global message is the 64 signature bytes followed by the trusted comment's bytes, so
    // altering either breaks this second check.
    std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
    global_message.insert(global_message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (!holds(key, signature.global_signature, global_message)) return failed;
    return success();
}

}  // namespace vorlen
