/*
 * Checks the base64 and hex decoders against tables of inputs, and checks both encoders by round
 * trip and by fixed output. Each table row names either the bytes to expect or the exact error
 * text to expect. A DecodeCase with an empty `error` must decode; otherwise only the error text is
 * compared.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/base64.h"
#include "common/hex.h"

namespace vorlen {
namespace {

// Bytes become a std::string so cases can be written as literals and mismatches print as text.
std::string as_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

struct DecodeCase {
    std::string input;
    std::string decoded;  // when `error` is empty
    std::string error;
};

class Base64Decode : public testing::TestWithParam<DecodeCase> {};

// Failure rows compare the whole message, so a change to which fault is reported first, or to its
// wording or offset, breaks the row.
TEST_P(Base64Decode, AcceptsOnlyCanonicalTextAndNamesTheFirstFault) {
    const auto& c = GetParam();
    const auto result = decode_base64(c.input);
    if (c.error.empty()) {
        ASSERT_TRUE(result.ok()) << result.error().text();
        EXPECT_EQ(as_text(*result), c.decoded);
    } else {
        // The streamed text is built only if the assertion fails, that is when the result holds
        // bytes, so dereferencing it there is sound.
        ASSERT_FALSE(result.ok()) << "decoded " << as_text(*result);
        EXPECT_EQ(result.error().text(), c.error);
    }
}

// Only canonical text passes: padding must make a multiple of four and unused low bits must be
// zero ("Zh=="). A fault names the byte value and zero-based offset, such as '=' as 61 at offset 2
// in "Zg===".
INSTANTIATE_TEST_SUITE_P(
    Cases, Base64Decode,
    testing::Values(DecodeCase{"", "", ""}, DecodeCase{"Zg==", "f", ""}, DecodeCase{"Zm8=", "fo", ""},
                    DecodeCase{"Zm9vYmFy", "foobar", ""}, DecodeCase{"+/+/", "\xfb\xff\xbf", ""},
                    // Missing or surplus padding.
                    DecodeCase{"Zg", "", "Invalid padding"}, DecodeCase{"Zm9vYmE", "", "Invalid padding"},
                    DecodeCase{"Zg=", "", "Invalid padding"}, DecodeCase{"Zg===", "", "Invalid symbol 61, offset 2."},
                    DecodeCase{"Z===", "", "Invalid symbol 61, offset 1."},
                    DecodeCase{"=Zm9", "", "Invalid symbol 61, offset 0."},
                    DecodeCase{"Zm=v", "", "Invalid symbol 61, offset 2."},
                    DecodeCase{"Zg==Zm9v", "", "Invalid symbol 61, offset 2."},
                    // A group of one character.
                    DecodeCase{"Zm9vY", "", "Invalid input length: 5"},
                    // Bits the decoded bytes do not use.
                    DecodeCase{"Zh==", "", "Invalid last symbol 104, offset 1."},
                    DecodeCase{"Zm9=", "", "Invalid last symbol 57, offset 2."},
                    // White space, line breaks and other alphabets.
                    DecodeCase{"Zm9v\n", "", "Invalid symbol 10, offset 4."},
                    DecodeCase{"Zm9\nv", "", "Invalid symbol 10, offset 3."},
                    DecodeCase{"Zm9v Zm9v", "", "Invalid symbol 32, offset 4."},
                    DecodeCase{"Zm9vYm-y", "", "Invalid symbol 45, offset 6."},
                    // A stray last character is named before an earlier fault.
                    DecodeCase{"Z!9v\n", "", "Invalid symbol 10, offset 4."},
                    DecodeCase{"Z!9vY", "", "Invalid symbol 33, offset 1."}));

// Lengths 0 through 69 cover every remainder modulo 3, so each padding form is encoded and decoded
// many times.
TEST(Base64, EncodingRoundTripsEveryTailLength) {
    std::string bytes;
    for (int length = 0; length < 70; ++length) {
        const std::string text = encode_base64(bytes);
        EXPECT_EQ(text.size() % 4, 0u);
        const auto decoded = decode_base64(text);
        ASSERT_TRUE(decoded.ok()) << text << ": " << decoded.error().text();
        EXPECT_EQ(as_text(*decoded), bytes);
        // Appended after the check, so the first pass tests the empty string; length 0 adds 250
        // and length 1 adds 287, which the cast to char wraps to 31.
        bytes += static_cast<char>(length * 37 + 250);
    }
}

class HexDecode : public testing::TestWithParam<DecodeCase> {};

TEST_P(HexDecode, AcceptsBothCasesAndNamesTheFirstFault) {
    const auto& c = GetParam();
    const auto result = decode_hex(c.input);
    if (c.error.empty()) {
        ASSERT_TRUE(result.ok()) << result.error().text();
        EXPECT_EQ(as_text(*result), c.decoded);
    } else {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().text(), c.error);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HexDecode,
                         testing::Values(DecodeCase{"", "", ""},
                                         DecodeCase{"00ff7a", std::string("\x00\xff\x7a", 3), ""},
                                         DecodeCase{"ABcd", "\xab\xcd", ""},
                                         DecodeCase{"abc", "", "Odd number of digits"},
                                         DecodeCase{"g", "", "Odd number of digits"},
                                         DecodeCase{"0g", "", "Invalid character 'g' at position 1"},
                                         DecodeCase{"00zg", "", "Invalid character 'z' at position 2"},
                                         DecodeCase{"0\n", "", "Invalid character '\\n' at position 1"},
                                         DecodeCase{"'0", "", "Invalid character '\\'' at position 0"},
                                         DecodeCase{"\x80"
                                                    "0",
                                                    "", "Invalid character '\\u{80}' at position 0"}));

// is_lower_hex_digest accepts exactly 64 characters, all lower-case hex digits; upper case, a
// length of 63 or 65, or a non-digit fails.
TEST(Hex, EncodesLowerCaseAndRecognisesOnlyLowerCaseDigests) {
    EXPECT_EQ(encode_hex(std::vector<std::uint8_t>{0x00, 0xab, 0xff}), "00abff");
    const std::string digest(64, 'a');
    EXPECT_TRUE(is_lower_hex_digest(digest));
    EXPECT_TRUE(is_lower_hex_digest(std::string(64, '0')));
    EXPECT_FALSE(is_lower_hex_digest(std::string(64, 'A')));
    EXPECT_FALSE(is_lower_hex_digest(std::string(63, 'a')));
    EXPECT_FALSE(is_lower_hex_digest(std::string(65, 'a')));
    EXPECT_FALSE(is_lower_hex_digest(std::string(63, 'a') + "g"));
}

}  // namespace
}  // namespace vorlen
