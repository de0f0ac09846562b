/*
 * Tests invoke keys: the Z85 encoding of 16 bytes, freshly made keys, and the exact comparison of
 * a received key with the expected one.
 */
#include "context/invoke_key.h"

#include <set>

#include <gtest/gtest.h>

namespace vorlen {
namespace {

TEST(InvokeKey, EncodesBigEndianWordsAsZ85) {
    // The RFC 32 test vector "HelloWorld", twice over.
    const std::array<std::uint8_t, 16> hello = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B,
                                                0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
    EXPECT_EQ(z85_encode_key(hello), "HelloWorldHelloWorld");

    // Z85 reads the 16 bytes as four big-endian 32-bit words and writes five characters for each,
    // 20 in all. Here the first word is zero and the other three are all ones.
    std::array<std::uint8_t, 16> extremes{};
    extremes.fill(0xFF);
    extremes[0] = extremes[1] = extremes[2] = extremes[3] = 0;
    // 0 and 2^32-1 take the first and the last digits the alphabet allows.
    EXPECT_EQ(z85_encode_key(extremes), "00000%nSc0%nSc0%nSc0");
}

TEST(InvokeKey, FreshKeysAreTwentyZ85CharactersAndDiffer) {
    // These are the 85 characters of the Z85 alphabet. Any key character outside them fails the
    // check.
    const std::string alphabet =
        "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
    std::set<std::string> seen;
    // All eight keys must differ; any two equal keys would leave fewer than 8 entries in the set.
    for (int i = 0; i < 8; ++i) {
        auto key = make_invoke_key();
        ASSERT_TRUE(key.ok());
        ASSERT_EQ(key->size(), 20u);
        EXPECT_EQ(key->find_first_not_of(alphabet), std::string::npos) << *key;
        seen.insert(*key);
    }
    EXPECT_EQ(seen.size(), 8u);
}

TEST(InvokeKey, MatchesOnlyTheExactKey) {
    const std::string key = "HelloWorldHelloWorld";
    struct Case {
        std::string received;
        bool matches;
    } cases[] = {
        {"HelloWorldHelloWorld", true},
        {"HelloWorldHelloWorlD", false},   // last character differs
        {"", false},                       // empty
        {"HelloWorldHelloWorld0", false},  // longer
        {"HelloWorldHelloWorl", false},    // shorter
    };
    // Length counts as much as content, so a longer or shorter key with the same prefix is
    // refused.
    for (const auto& c : cases) EXPECT_EQ(invoke_key_matches(key, c.received), c.matches) << c.received;
    EXPECT_FALSE(invoke_key_matches("", "")) << "an empty expected key admits nothing";
}

}  // namespace
}  // namespace vorlen
