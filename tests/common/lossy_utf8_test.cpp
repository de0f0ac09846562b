#include "common/lossy_utf8.h"

#include <gtest/gtest.h>

namespace vorlen {
namespace {

TEST(LossyUtf8, ReplacesEachMaximalIllFormedSubpart) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::string fffd = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"plain/path", "plain/path"},
        {"\xC3\xA9t\xC3\xA9 \xF0\x9F\x8E\xAE", "\xC3\xA9t\xC3\xA9 \xF0\x9F\x8E\xAE"},  // BMP and beyond
        {"a\xFF"
         "b",
         "a" + fffd + "b"},
        {"\xED\xA0\x80", fffd + fffd + fffd},  // an encoded surrogate
        {"\xC0\xAF", fffd + fffd},             // overlong
        {"\xE2\x82", fffd},                    // truncated at the end
        {"\xE2\x82x", fffd + "x"},
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
    };
    for (const auto& c : cases) EXPECT_EQ(to_lossy_utf8(c.in), c.out);
}

}  // namespace
}  // namespace vorlen
