/*
 * Checks that GlobPattern::compile accepts shell-style patterns and keeps the text it was given.
 * Patterns match a whole label, case-sensitively, with *, ?, [set], [!set], ranges and backslash
 * escapes. Unclosed sets, a trailing backslash and a reversed range are refused.
 */
#include "context/glob_pattern.h"

#include <gtest/gtest.h>

namespace vorlen::context {
namespace {

TEST(GlobPattern, MatchesWholeLabelsCaseSensitively) {
    struct Case {
        const char* pattern;
        const char* label;
        bool matches;
    };
    // In []], the first ] is a member of the set and does not close it.
    const Case cases[] = {
        {"main", "main", true},    {"main", "Main", false},    {"main", "main2", false}, {"main", "mai", false},
        {"*", "", true},           {"*", "anything", true},    {"ma*", "main", true},    {"*n", "main", true},
        {"m*a*n", "mxaxxn", true}, {"m*a*n", "mxaxx", false},  {"ma?n", "main", true},   {"ma?n", "man", false},
        {"[mn]ain", "nain", true}, {"[!m]ain", "main", false}, {"[a-c]x", "bx", true},   {"[a-c]x", "dx", false},
        {"\\*", "*", true},        {"\\*", "a", false},        {"[]]", "]", true},
    };
    for (const Case& c : cases) {
        auto pattern = GlobPattern::compile(c.pattern);
        ASSERT_TRUE(pattern) << c.pattern;
        EXPECT_EQ(pattern->matches(c.label), c.matches) << c.pattern << " vs " << c.label;
        EXPECT_EQ(pattern->text(), c.pattern);
    }
}

TEST(GlobPattern, RefusesBrokenPatterns) {
    for (const char* text : {"[main", "[!", "ab\\", "[z-a]"}) EXPECT_FALSE(GlobPattern::compile(text)) << text;
}

}  // namespace
}  // namespace vorlen::context
