#include "common/utf8.h"

#include <string>

#include <gtest/gtest.h>

namespace vorlen {
namespace {

// The first and last code point of each sequence length decode to
// themselves; one past the end of the range, or in the gaps, does not.
TEST(Utf8Decoder, DecodesTheEdgesOfEveryLengthAndRefusesWhatLiesBeyond) {
    struct Case {
        std::string bytes;
        bool valid;
        std::size_t length;
        char32_t code_point;
    };
    const Case cases[] = {
        {"\x7F", true, 1, 0x7F},
        {"\xC2\x80", true, 2, 0x80},
        {"\xDF\xBF", true, 2, 0x7FF},
        {"\xE0\xA0\x80", true, 3, 0x800},
        {"\xED\x9F\xBF", true, 3, 0xD7FF},
        {"\xEE\x80\x80", true, 3, 0xE000},
        {"\xEF\xBF\xBF", true, 3, 0xFFFF},
        {"\xF0\x90\x80\x80", true, 4, 0x10000},
        {"\xF4\x8F\xBF\xBF", true, 4, 0x10FFFF},
        {"\xC1\xBF", false, 1, 0},          // overlong two bytes
        {"\xE0\x9F\xBF", false, 1, 0},      // overlong three bytes
        {"\xED\xA0\x80", false, 1, 0},      // surrogate
        {"\xF4\x90\x80\x80", false, 1, 0},  // above U+10FFFF
        {"\xF0\x90\x80x", false, 3, 0},     // maximal subpart before a bad byte
    };
    for (const auto& c : cases) {
        const Utf8Sequence sequence = decode_utf8(c.bytes, 0);
        EXPECT_EQ(sequence.valid, c.valid) << testing::PrintToString(c.bytes);
        EXPECT_EQ(sequence.length, c.length) << testing::PrintToString(c.bytes);
        EXPECT_FALSE(sequence.truncated);
        if (c.valid) {
            EXPECT_EQ(sequence.code_point, c.code_point) << testing::PrintToString(c.bytes);
        }
    }

    const Utf8Sequence cut = decode_utf8("\xF0\x90\x80", 0);
    EXPECT_FALSE(cut.valid);
    EXPECT_TRUE(cut.truncated);
    EXPECT_EQ(cut.length, 3u);
}

}  // namespace
}  // namespace vorlen
