/*
 * Tests SemanticVersion: parse splits major, minor, patch, pre-release and build, and text()
 * rebuilds the same string. Malformed text is refused, and comparison follows semantic version
 * precedence with build metadata ignored.
 */
#include "context/semantic_version.h"

#include <gtest/gtest.h>

namespace vorlen::context {
namespace {

TEST(SemanticVersion, ParsesAllParts) {
    auto v = SemanticVersion::parse("1.20.3-beta.2+build.7");
    ASSERT_TRUE(v) << v.error().text();
    EXPECT_EQ(v->major, 1u);
    EXPECT_EQ(v->minor, 20u);
    EXPECT_EQ(v->patch, 3u);
    EXPECT_EQ(v->pre_release, "beta.2");
    EXPECT_EQ(v->build, "build.7");
    EXPECT_EQ(v->text(), "1.20.3-beta.2+build.7");
}

TEST(SemanticVersion, RefusesMalformedText) {
    // Refused: too few or too many core parts, a prefix, leading zeros, empty or zero-led numeric
    // identifiers, an underscore, a major of 2^64 that overflows 64 bits, and a leading space.
    for (const char* text : {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.2.x", "1.2.3-", "1.2.3+", "1.2.3-a..b",
                             "1.2.3-01", "1.2.3-a_b", "18446744073709551616.0.0", " 1.2.3"})
        EXPECT_FALSE(SemanticVersion::parse(text)) << "'" << text << "'";
}

TEST(SemanticVersion, OrdersByPrecedence) {
    // Each is lower than the next.
    const char* ordered[] = {"0.1.8-alpha",  "0.1.8-alpha.1", "0.1.8-alpha.beta",
                             "0.1.8-beta.2", "0.1.8-beta.11", "0.1.8-rc.1",
                             "0.1.8",        "0.1.9",         "0.2.0",
                             "1.0.0"};
    // Checking every neighbouring pair covers the whole chain. Numeric identifiers compare by
    // value (2 below 11), a shorter identifier list is lower, and a release is above its own
    // pre-releases.
    for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
        auto lower = SemanticVersion::parse(ordered[i]);
        auto higher = SemanticVersion::parse(ordered[i + 1]);
        ASSERT_TRUE(lower && higher) << ordered[i] << " " << ordered[i + 1];
        EXPECT_LT(*lower, *higher) << ordered[i] << " < " << ordered[i + 1];
        EXPECT_GT(*higher, *lower);
    }
    // Only build metadata differs here, and it does not affect precedence, so the two compare
    // equal.
    EXPECT_EQ(*SemanticVersion::parse("0.1.8+a"), *SemanticVersion::parse("0.1.8+b"));
}

}  // namespace
}  // namespace vorlen::context
