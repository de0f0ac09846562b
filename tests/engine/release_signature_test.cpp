/*
 * Tests verify_release, which takes an envelope (a Base64 payload and a hex signature), a launcher
 * config holding the trusted key, and a platform. It returns either the parsed manifest or an
 * error whose text these tests compare exactly. The fixture makes a fresh signing key, a config
 * that trusts it, and the JSON of one valid manifest for each test. seal() signs that text through
 * the release builder, whose options can change what is signed or alter the envelope afterwards.
 * The cases show the order of the checks: Base64 and size before the key, key and signature text
 * before the equation, refusals beyond the equation, and then manifest parsing and matching.
 */
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/base64.h"
#include "common/hex.h"
#include "engine/release_signature.h"
#include "make-release/release_builder.h"
#include "net/ed25519_strict.h"
#include "support/release_config.h"

namespace vorlen {
namespace {

using release_builder::SealOptions;
using release_builder::SignedBytes;
using release_builder::SigningKey;

const std::string kBadSignature = "Release signature is invalid. No game files were changed.";
// The text expected whenever the group equation fails. The small-order cases get this same text
// even though the plain equation holds for them.
const std::string kEquation =
    kBadSignature +
    ": signature error: Verification equation was not satisfied: Verification equation was not satisfied";

// Must match the config and the platform argument "linux-x86_64". The first test compares the
// verified result to a fresh copy of this manifest, and a later test changes game_id alone to get
// the match error.
Manifest valid_manifest() {
    Manifest m;
    m.schema = 2;
    m.game_id = "maravelvorlen";
    m.platform = "linux-x86_64";
    m.channel = "stable";
    m.version = "1.2.0";
    m.sequence = 4;
    m.notes = "Notes";
    m.total_bytes = 3;
    const std::string d(64, 'a');
    m.files = {GameFile{"bin/vorlen", 3, std::string(64, 'f'), true, {Chunk{d, 3, ChunkEncoding::raw, d, 3}}}};
    m.directories = {"bin"};
    return m;
}

// Overwrites one byte of a hex string. Byte index 63 of a signature is characters 126 and 127, the
// last byte of S.
std::string set_byte(std::string hex_text, std::size_t index, const char* byte_hex) {
    hex_text.replace(index * 2, 2, byte_hex);
    return hex_text;
}

class VerifyRelease : public ::testing::Test {
protected:
    // Runs before each test, so every test signs with its own newly generated key, and config_
    // trusts exactly that key's hex.
    void SetUp() override {
        auto generated = SigningKey::generate();
        ASSERT_TRUE(generated.ok());
        key_ = std::make_unique<SigningKey>(std::move(generated).value());
        config_ = testing::release_config_for(key_->public_key_hex());
        text_ = release_builder::manifest_to_json(valid_manifest());
    }

    Envelope seal(const std::string& text, const SealOptions& options = {}) const {
        return release_builder::seal_manifest(text, *key_, options);
    }

    // Folds the result into one string, "accepted" on success, so each case compares a single
    // expected text.
    std::string verify_error(const Envelope& envelope, const LauncherConfig& config) const {
        const auto result = verify_release(envelope, config, "linux-x86_64");
        return result.ok() ? "accepted" : result.error().text();
    }
    std::string verify_error(const Envelope& envelope) const { return verify_error(envelope, config_); }

    std::unique_ptr<SigningKey> key_;
    LauncherConfig config_;
    std::string text_;
};

TEST_F(VerifyRelease, AcceptsAGoodReleaseInEitherLetterCase) {
    const auto result = verify_release(seal(text_), config_, "linux-x86_64");
    ASSERT_TRUE(result.ok()) << result.error().text();
    EXPECT_EQ(*result, valid_manifest());

    SealOptions upper;
    upper.upper_case_signature = true;
    EXPECT_EQ(verify_error(seal(text_, upper)), "accepted");

    LauncherConfig upper_key = config_;
    // Upper-cases the configured key's hex digits, to show key decoding ignores letter case as
    // signature decoding does.
    for (char& c : *upper_key.public_key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(verify_error(seal(text_), upper_key), "accepted");
}

TEST_F(VerifyRelease, PayloadMustBeStrictBase64) {
    const Envelope good = seal(text_);
    struct Case {
        std::string payload;
        std::string error;
    };
    // The newline sits at offset 10 and is refused as symbol 10. The three-character Base64 lacks
    // its padding. '!' is symbol 33.
    const Case cases[] = {
        {good.payload.substr(0, 10) + "\n" + good.payload.substr(10),
         "Invalid release encoding.: Invalid symbol 10, offset 10."},
        {encode_base64("ab").substr(0, 3), "Invalid release encoding.: Invalid padding"},
        {"!!!!", "Invalid release encoding.: Invalid symbol 33, offset 0."},
    };
    for (const auto& c : cases) EXPECT_EQ(verify_error(Envelope{c.payload, good.signature}), c.error);

    // Decoding comes before the key is even looked at.
    LauncherConfig unconfigured = config_;
    unconfigured.public_key.reset();
    EXPECT_EQ(verify_error(Envelope{"!!!!", good.signature}, unconfigured),
              "Invalid release encoding.: Invalid symbol 33, offset 0.");
}

TEST_F(VerifyRelease, DecodedPayloadIsBoundedBeforeTheKeyIsNeeded) {
    LauncherConfig unconfigured = config_;
    unconfigured.public_key.reset();
    // 16u << 20 is 16,777,216 bytes. At exactly that size the decoded payload passes the bound and
    // fails on the missing key. One byte more fails on size, so no key is needed to reject it, and
    // the empty signature is never looked at.
    const std::string at_limit(16u << 20, ' ');
    EXPECT_EQ(verify_error(Envelope{encode_base64(at_limit), ""}, unconfigured),
              "Game releases are not configured yet.");
    EXPECT_EQ(verify_error(Envelope{encode_base64(at_limit + " "), ""}, unconfigured),
              "Release manifest is too large.");
}

TEST_F(VerifyRelease, KeyAndSignatureTextsAreChecked) {
    const Envelope good = seal(text_);
    const std::string key = *config_.public_key;
    struct Case {
        std::string key;
        std::string signature;
        std::string error;
    };
    // A key must be 64 hex digits. With 62 or 66 digits it decodes to 31 or 33 bytes and is
    // refused as a key, while 63 digits fail hex decoding first. A 126-digit signature decodes to
    // 63 bytes and fails as a signature. "02" followed by zeros encodes y = 2, least significant
    // byte first.
    const Case cases[] = {
        {key.substr(0, 62), good.signature, "Invalid release key."},
        {key + "00", good.signature, "Invalid release key."},
        {"", good.signature, "Invalid release key."},
        {key.substr(0, 63), good.signature, "Odd number of digits"},
        {"x" + key.substr(1), good.signature, "Invalid character 'x' at position 0"},
        {key, good.signature.substr(0, 126), "signature error"},
        {key, good.signature.substr(0, 127), "Odd number of digits"},
        {key, good.signature.substr(0, 5) + "g" + good.signature.substr(6), "Invalid character 'g' at position 5"},
        // y = 2 has no x on the curve.
        {"02" + std::string(62, '0'), good.signature,
         "signature error: Cannot decompress Edwards point: Cannot decompress Edwards point"},
    };
    for (const auto& c : cases) {
        LauncherConfig config = config_;
        config.public_key = c.key;
        EXPECT_EQ(verify_error(Envelope{good.payload, c.signature}, config), c.error) << c.key << " " << c.signature;
    }
    LauncherConfig unconfigured = config_;
    unconfigured.public_key.reset();
    EXPECT_EQ(verify_error(good, unconfigured), "Game releases are not configured yet.");
}

// S + L satisfies the same equation as S, so only the canonical-scalar test
// can refuse it.
std::string add_group_order(const std::string& signature_hex) {
    // The signature is R in bytes 0 to 31, then S in bytes 32 to 63, both little-endian. kOrder
    // holds L in that byte order, so the loop adds L to S byte by byte with carry, dropping any
    // carry out of the last byte.
    auto bytes = *decode_hex(signature_hex);
    static constexpr std::array<std::uint8_t, 32> kOrder = {
        0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
    unsigned carry = 0;
    for (std::size_t i = 0; i < 32; ++i) {
        const unsigned sum = bytes[32 + i] + kOrder[i] + carry;
        bytes[32 + i] = static_cast<std::uint8_t>(sum);
        carry = sum >> 8;
    }
    return encode_hex(bytes);
}

TEST_F(VerifyRelease, SignatureFaultsAreRefusedWithTheirCause) {
    const Envelope good = seal(text_);
    SealOptions over_text;
    over_text.signed_bytes = SignedBytes::base64_text;
    SealOptions tampered;
    tampered.after_signing = [](Envelope& e) {
        auto m = valid_manifest();
        m.notes = "Other notes";
        e.payload = encode_base64(release_builder::manifest_to_json(m));
    };
    struct Case {
        std::string name;
        Envelope envelope;
        std::string error;
    };
    // Both altered S values get the same scalar error. Signing the Base64 text, changing the
    // payload, an R that is not a point and a changed first byte of R all end at the equation. An
    // R that is not a point gives the equation error, unlike the same bytes as a key, which fail
    // on decompression.
    const Case cases[] = {
        {"S + L", Envelope{good.payload, add_group_order(good.signature)},
         kBadSignature + ": signature error: Cannot use scalar with high-bit set: Cannot use scalar with high-bit set"},
        {"top bit of S", Envelope{good.payload, set_byte(good.signature, 63, "80")},
         kBadSignature + ": signature error: Cannot use scalar with high-bit set: Cannot use scalar with high-bit set"},
        {"over the Base64 text", seal(text_, over_text), kEquation},
        {"payload changed after signing", seal(text_, tampered), kEquation},
        {"R not a point", Envelope{good.payload, "02" + std::string(62, '0') + good.signature.substr(64)}, kEquation},
        {"R flipped bit", Envelope{good.payload, set_byte(good.signature, 0, good.signature[0] == '0' ? "10" : "00")},
         kEquation},
    };
    for (const auto& c : cases) EXPECT_EQ(verify_error(c.envelope), c.error) << c.name;
}

// Signatures that satisfy the cofactorless equation yet involve a point of
// small order; OpenSSL alone would accept them.
class SmallOrderFixture {
public:
    SmallOrderFixture() {
        // A fixed seed, so the key and the signatures built from it are the same on every run.
        std::array<std::uint8_t, 32> seed{};
        for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(i * 7 + 1);
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
            EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()), &EVP_PKEY_free);
        std::size_t size = public_key.size();
        EVP_PKEY_get_raw_public_key(key.get(), public_key.data(), &size);
        // The secret scalar: the clamped first half of SHA-512(seed).
        std::array<std::uint8_t, 64> h{};
        SHA512(seed.data(), seed.size(), h.data());
        // Clearing the low three bits makes the scalar a multiple of 8. Clearing bit 255 and
        // setting bit 254 fixes its top bit.
        h[0] &= 248;
        h[31] &= 127;
        h[31] |= 64;
        secret_.assign(h.begin(), h.begin() + 32);
    }

    // Key A = the neutral element, R = [a]B, S = a: [S]B - [k]A = R.
    std::pair<std::string, std::string> small_order_key() const {
        // The encoding of y = 1, the neutral element. With A neutral, [k]A vanishes for every k,
        // so R = [a]B and S = a mod L satisfy the equation for any message.
        std::string identity = "01" + std::string(62, '0');
        return {identity, encode_hex(public_key.data(), 32) + scalar_hex(mod_order(secret_))};
    }

    // R = the neutral element, S = k a: [S]B - [k]A = O = R.
    std::pair<std::string, std::string> small_order_commitment(const std::string& message) const {
        // R is the neutral element. k is SHA-512 over R, then A, then the message, reduced mod L
        // inside mul_mod_order. S = k·a mod L gives [S]B = [k]A, so [S]B - [k]A = O = R.
        std::vector<std::uint8_t> r(32, 0);
        r[0] = 1;
        std::vector<std::uint8_t> input(r);
        input.insert(input.end(), public_key.begin(), public_key.end());
        input.insert(input.end(), message.begin(), message.end());
        std::array<std::uint8_t, 64> k{};
        SHA512(input.data(), input.size(), k.data());
        return {encode_hex(public_key.data(), 32), encode_hex(r) + scalar_hex(mul_mod_order(k, secret_))};
    }

    std::array<std::uint8_t, 32> public_key{};

private:
    using Bn = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
    // Parses L from hex on every call; the returned Bn frees it.
    static Bn order() {
        BIGNUM* l = nullptr;
        BN_hex2bn(&l, "1000000000000000000000000000000014def9dea2f79cd65812631a5cf5d3ed");
        return Bn(l, &BN_free);
    }
    static std::string scalar_hex(const Bn& value) {
        std::array<std::uint8_t, 32> out{};
        // Writes the value as 32 little-endian bytes, zero-padded, which is the layout of S in a
        // signature.
        BN_bn2lebinpad(value.get(), out.data(), 32);
        return encode_hex(out.data(), 32);
    }
    static Bn mod_order(const std::vector<std::uint8_t>& le) {
        std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), &BN_CTX_free);
        Bn v(BN_lebin2bn(le.data(), static_cast<int>(le.size()), nullptr), &BN_free);
        Bn r(BN_new(), &BN_free);
        BN_nnmod(r.get(), v.get(), order().get(), ctx.get());
        return r;
    }
    static Bn mul_mod_order(const std::array<std::uint8_t, 64>& a, const std::vector<std::uint8_t>& b) {
        std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), &BN_CTX_free);
        // The 64-byte hash is read as one little-endian number, so the product is reduced mod L in
        // a single step.
        Bn x(BN_lebin2bn(a.data(), 64, nullptr), &BN_free);
        Bn y(BN_lebin2bn(b.data(), static_cast<int>(b.size()), nullptr), &BN_free);
        Bn r(BN_new(), &BN_free);
        BN_mod_mul(r.get(), x.get(), y.get(), order().get(), ctx.get());
        return r;
    }
    std::vector<std::uint8_t> secret_;
};

TEST_F(VerifyRelease, SmallOrderKeysAndCommitmentsAreRefusedEvenWhenTheEquationHolds) {
    const SmallOrderFixture fixture;
    const auto payload = encode_base64(text_);
    // The equation check below takes the JSON text itself as the message, the same bytes the
    // fixture's k is computed over.
    const std::vector<std::uint8_t> message(text_.begin(), text_.end());
    for (const auto& [key, signature] : {fixture.small_order_key(), fixture.small_order_commitment(text_)}) {
        const auto key_bytes = *decode_hex(key);
        const auto signature_bytes = *decode_hex(signature);
        // Guards the fixture: if the plain equation did not hold, the refusal below would prove
        // nothing.
        ASSERT_TRUE(ed25519::equation_holds(ed25519::PointBytes(key_bytes.data(), 32),
                                            ed25519::SignatureBytes(signature_bytes.data(), 64), message))
            << "the fixture must satisfy the plain equation";
        // Each pair brings its own key, so the config trusts that key. The refusal text is the
        // same as for an ordinary equation failure.
        EXPECT_EQ(verify_error(Envelope{payload, signature}, testing::release_config_for(key)), kEquation);
    }
}

TEST_F(VerifyRelease, SignedContentIsReadThenValidated) {
    auto other_game = valid_manifest();
    other_game.game_id = "othergame";
    // Cuts the JSON at its last ,"links" and closes the object, leaving JSON without that field
    // when links is the last field written.
    const std::string missing_links = text_.substr(0, text_.rfind(",\"links\"")) + "}";
    struct Case {
        std::string text;
        std::string error_prefix;
    };
    const Case cases[] = {
        {"not json", "Unsupported release manifest.: expected ident at line 1 column 2"},
        {missing_links, "Unsupported release manifest.: missing field `links` at line 1 column "},
        {release_builder::manifest_to_json(other_game),
         "This release does not match this launcher, platform or channel."},
    };
    for (const auto& c : cases) {
        const std::string error = verify_error(seal(c.text));
        // Only prefixes are compared, because a parse error ends with a column number that depends
        // on the length of the text.
        EXPECT_EQ(error.substr(0, c.error_prefix.size()), c.error_prefix) << error;
    }
}

}  // namespace
}  // namespace vorlen
