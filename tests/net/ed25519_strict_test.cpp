/*
 * Tests strict Ed25519 checks: point decoding, small-order detection, the scalar range and the
 * verification equation. Two reference vectors are split into key, R and S, and each part must
 * pass its check. Appending one byte to the message must break the equation. Tables of the eight
 * small-order encodings, of encodings that name no point, and of scalars around the group order L
 * set the boundary of each check.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "common/hex.h"
#include "net/ed25519_strict.h"

namespace vorlen {
namespace {

// Decodes hex for the tests; a bad string is recorded as a test failure and yields an empty
// vector.
std::vector<std::uint8_t> hex(const std::string& text) {
    auto bytes = decode_hex(text);
    EXPECT_TRUE(bytes.ok());
    return bytes.ok() ? *bytes : std::vector<std::uint8_t>{};
}

// Wraps the first 32 bytes as PointBytes; the tests also use it to pass the 32-byte scalar S,
// since is_canonical_scalar takes the same type.
ed25519::PointBytes point(const std::vector<std::uint8_t>& bytes) { return ed25519::PointBytes(bytes.data(), 32); }

// RFC 8032 section 7.1, tests 1 and 2.
struct Vector {
    std::string public_key;
    std::string message;
    std::string signature;
};
const Vector kVectors[] = {
    {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe246"
     "55141438e7a100b"},
    {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb"
     "00d291612bb0c00"},
};

TEST(Ed25519Strict, ReferenceSignaturesDecodeAndVerify) {
    for (const auto& v : kVectors) {
        const auto key = hex(v.public_key);
        const auto signature = hex(v.signature);
        const auto message = hex(v.message);
        // A 64-byte signature is R, an encoded point, followed by S, a scalar; each half is
        // checked on its own below.
        const std::vector<std::uint8_t> r(signature.begin(), signature.begin() + 32);
        const std::vector<std::uint8_t> s(signature.begin() + 32, signature.end());
        EXPECT_TRUE(ed25519::is_point(point(key)));
        EXPECT_TRUE(ed25519::is_point(point(r)));
        EXPECT_FALSE(ed25519::is_small_order(point(key)));
        EXPECT_FALSE(ed25519::is_small_order(point(r)));
        EXPECT_TRUE(ed25519::is_canonical_scalar(point(s)));
        const ed25519::SignatureBytes sig(signature.data(), 64);
        EXPECT_TRUE(ed25519::equation_holds(point(key), sig, message));

        // Appending one zero byte gives a different message, so the same signature must no longer
        // satisfy the equation.
        auto other = message;
        other.push_back(0);
        EXPECT_FALSE(ed25519::equation_holds(point(key), sig, other));
    }
}

TEST(Ed25519Strict, EveryPointOfSmallOrderIsFound) {
    // The eight points whose multiple by 8 is neutral, each in its one
    // valid encoding.
    const char* small[] = {
        "0100000000000000000000000000000000000000000000000000000000000000",
        "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
        "0000000000000000000000000000000000000000000000000000000000000000",
        "0000000000000000000000000000000000000000000000000000000000000080",
        "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",
        "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85",
        "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
        "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa",
    };
    for (const char* encoding : small) {
        const auto bytes = hex(encoding);
        EXPECT_TRUE(ed25519::is_point(point(bytes))) << encoding;
        // Small-order points still decode, so is_point must accept them while is_small_order flags
        // them.
        EXPECT_TRUE(ed25519::is_small_order(point(bytes))) << encoding;
    }
}

TEST(Ed25519Strict, EncodingsWithoutAPointAreRefused) {
    const char* not_points[] = {
        // x^2 would have to be a non-square.
        "0200000000000000000000000000000000000000000000000000000000000000",
        // y = p, which only a non-canonical encoding can name.
        "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
        // x = 0 with its sign bit set.
        "0100000000000000000000000000000000000000000000000000000000000080",
    };
    for (const char* encoding : not_points) {
        const auto bytes = hex(encoding);
        EXPECT_FALSE(ed25519::is_point(point(bytes))) << encoding;
        // An encoding that is not a point must not be reported as small order either.
        EXPECT_FALSE(ed25519::is_small_order(point(bytes))) << encoding;
    }
}

TEST(Ed25519Strict, ScalarsMustBeBelowTheGroupOrder) {
    struct Case {
        std::string scalar;
        bool canonical;
    };
    const Case cases[] = {
        {"0000000000000000000000000000000000000000000000000000000000000000", true},
        // L - 1, L, L + 1 and a scalar with the top bit set.
        {"ecd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010", true},
        {"edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010", false},
        {"eed3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010", false},
        {"0000000000000000000000000000000000000000000000000000000000000080", false},
        {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff0f", true},
    };
    // Scalars are little-endian, so the last byte is most significant. In the last case every byte
    // is 0xff except that top byte, 0x0f, which is under L's 0x10, so the scalar is still below L
    // and counts as canonical.
    for (const auto& c : cases) EXPECT_EQ(ed25519::is_canonical_scalar(point(hex(c.scalar))), c.canonical) << c.scalar;
}

}  // namespace
}  // namespace vorlen
