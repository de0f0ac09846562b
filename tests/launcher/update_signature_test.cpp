#include "launcher/update_signature.h"

#include <gtest/gtest.h>

#include "common/base64.h"
#include "support/minisign_key.h"

namespace vorlen {
namespace {

using testing::MinisignKey;

const std::string kBytes =
    "\x7F"
    "ELF the new launcher\n";

// Returning "ok" or the error text lets each EXPECT_EQ print the reason on failure.
std::string verify(const std::string& bytes, const std::string& signature, const std::string& key) {
    auto checked = verify_update_signature(bytes, signature, key);
    return checked.ok() ? "ok" : checked.error().text();
}

std::string decoded(const std::string& base64) {
    // The result is dereferenced without a check, so this helper is used only on Base64 that the
    // key produced.
    auto bytes = decode_base64(base64);
    return std::string(bytes->begin(), bytes->end());
}

std::string line_of(const std::string& signature_base64, std::size_t index) {
    std::string text = decoded(signature_base64);
    std::size_t begin = 0;
    // Each pass moves begin just past the next newline, so index 0 is the first line and index 2
    // the third.
    for (std::size_t i = 0; i < index; ++i) begin = text.find('\n', begin) + 1;
    return text.substr(begin, text.find('\n', begin) - begin);
}

// The signature file with one of its lines replaced.
std::string with_line(const std::string& signature_base64, std::size_t index, const std::string& line) {
    std::string text = decoded(signature_base64);
    std::size_t begin = 0;
    for (std::size_t i = 0; i < index; ++i) begin = text.find('\n', begin) + 1;
    std::size_t end = text.find('\n', begin);
    // The replaced span stops before the newline, so the line count stays the same.
    return encode_base64(text.replace(begin, end - begin, line));
}

TEST(UpdateSignatureTest, AcceptsPrehashedAndLegacySignaturesOfTheBytes) {
    MinisignKey key;
    EXPECT_EQ(verify(kBytes, key.sign(kBytes), key.public_key_base64()), "ok");
    EXPECT_EQ(verify(kBytes, key.sign(kBytes, /*legacy=*/true), key.public_key_base64()), "ok");
    // An empty input has to verify as well.
    EXPECT_EQ(verify("", key.sign(""), key.public_key_base64()), "ok");
}

TEST(UpdateSignatureTest, RefusesChangedBytesKeysAndComments) {
    MinisignKey key;
    MinisignKey other;
    const std::string signature = key.sign(kBytes);
    const std::string legacy = key.sign(kBytes, true);
    std::string flipped = kBytes;
    // Flipping the lowest bit of the byte at index 5 changes the input by one bit.
    flipped[5] ^= 0x01;

    const std::string failed = "The signature verification failed";
    EXPECT_EQ(verify(flipped, signature, key.public_key_base64()), failed);
    EXPECT_EQ(verify(flipped, legacy, key.public_key_base64()), failed);
    EXPECT_EQ(verify(kBytes, signature, other.public_key_base64()),
              "The signature was created with a different key than the one provided");

    // The trusted comment is signed too: another one, or the global signature
    // of another file, fails.
    EXPECT_EQ(verify(kBytes, with_line(signature, 2, "trusted comment: made by someone else"), key.public_key_base64()),
              failed);
    EXPECT_EQ(verify(kBytes, with_line(signature, 3, line_of(key.sign("other bytes"), 3)), key.public_key_base64()),
              failed);
}

TEST(UpdateSignatureTest, MalformedTextsAreNamed) {
    MinisignKey key;
    const std::string signature = key.sign(kBytes);
    const std::string lines = decoded(signature);
    const std::string malformed = "Invalid encoding in minisign data";
    const std::pair<const char*, std::string> bad_signatures[] = {
        {"not Base64", "###"},
        {"three lines", encode_base64(lines.substr(0, lines.rfind('\n', lines.size() - 2) + 1))},
        {"no untrusted comment", with_line(signature, 0, "comment: x")},
        {"short signature line", with_line(signature, 1, "RUQ=")},
        {"no trusted comment", with_line(signature, 2, "comment: x")},
        {"unknown algorithm", with_line(signature, 1, encode_base64("Xd" + std::string(72, 'a')))},
    };
    for (const auto& [name, text] : bad_signatures)
        EXPECT_EQ(verify(kBytes, text, key.public_key_base64()), malformed) << name;

    const std::string key_text = decoded(key.public_key_base64());
    const std::pair<const char*, std::string> bad_keys[] = {
        {"not Base64", "RWQ"},
        {"key line only", encode_base64(key_text.substr(key_text.find('\n') + 1))},
        {"truncated key", encode_base64(key_text.substr(0, key_text.size() - 6) + "\n")},
    };
    for (const auto& [name, text] : bad_keys) EXPECT_EQ(verify(kBytes, signature, text), malformed) << name;
}

}  // namespace
}  // namespace vorlen
