/*
 * Drives validate_release_path through a parameterised table in which each PathCase gives a path
 * and either no error or the exact message expected. Components are checked in order, and each
 * component runs a fixed sequence of checks, so the first failing check decides the message; that
 * message quotes the whole path. A second test checks lower_case_path on cases where lowering
 * differs from case folding.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/release_path.h"

namespace vorlen {
namespace {

struct PathCase {
    std::string path;
    std::string error;  // empty: valid
};

class ReleasePath : public testing::TestWithParam<PathCase> {};

TEST_P(ReleasePath, FirstFailingComponentAndTestDecides) {
    const auto& c = GetParam();
    const auto result = validate_release_path(c.path);
    if (c.error.empty()) {
        EXPECT_TRUE(result.ok()) << c.path << ": " << result.error().text();
    } else {
        ASSERT_FALSE(result.ok()) << c.path;
        EXPECT_EQ(result.error().text(), c.error);
        // A refusal is a single entry, with no cause appended.
        EXPECT_EQ(result.error().entries().size(), 1u);
    }
}

// Builds long paths by concatenating unit count times; a count of zero or less gives an empty
// string.
std::string repeat(const std::string& unit, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += unit;
    return out;
}

// The length limit is 220 bytes. 220 ASCII letters pass and 221 fail; 110 two-byte sequences make
// 220 bytes and pass, while 74 three-byte sequences make 222 and fail. Device names match only a
// stem equal to a name, so "com10", "xcon" and ".con" pass. In "nul." the trailing-dot check fires
// before the reserved-name check. In "con/../x" the first component fails before ".." is reached.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReleasePath,
    testing::Values(
        PathCase{"a/b.txt", ""},
        // Length in bytes of the UTF-8 form.
        PathCase{repeat("a", 220), ""}, PathCase{repeat("a", 221), "Invalid game file path."},
        PathCase{repeat("\xc3\xa9", 110), ""}, PathCase{repeat("\xe2\x82\xac", 74), "Invalid game file path."},
        PathCase{"", "Invalid game file path."},
        // Only the composed form is accepted; invalid UTF-8 is never composed.
        PathCase{"e\xcc\x81", "Invalid game file path."}, PathCase{"\xc3\xa9", ""},
        PathCase{"a\xff", "Invalid game file path."},
        // Empty, "." and ".." components.
        PathCase{"/a", "Unsafe game file path: /a"}, PathCase{"a/", "Unsafe game file path: a/"},
        PathCase{"a//b", "Unsafe game file path: a//b"}, PathCase{"./a", "Unsafe game file path: ./a"},
        PathCase{"a/./b", "Unsafe game file path: a/./b"}, PathCase{"a/../b", "Unsafe game file path: a/../b"},
        PathCase{"..", "Unsafe game file path: .."},
        // Trailing dot or space, refused characters.
        PathCase{"a/b.", "Unsafe game file name: a/b."}, PathCase{"a/b ", "Unsafe game file name: a/b "},
        PathCase{"a\\b", "Unsafe game file name: a\\b"}, PathCase{"c:/x", "Unsafe game file name: c:/x"},
        PathCase{"C:", "Unsafe game file name: C:"}, PathCase{"a<b", "Unsafe game file name: a<b"},
        PathCase{"a>b", "Unsafe game file name: a>b"}, PathCase{"a\"b", "Unsafe game file name: a\"b"},
        PathCase{"a|b", "Unsafe game file name: a|b"}, PathCase{"a?b", "Unsafe game file name: a?b"},
        PathCase{"a*b", "Unsafe game file name: a*b"}, PathCase{"a\tb", "Unsafe game file name: a\tb"},
        PathCase{"a\x7f"
                 "b",
                 "Unsafe game file name: a\x7f"
                 "b"},
        PathCase{"a\xc2\x85"
                 "b",
                 "Unsafe game file name: a\xc2\x85"
                 "b"},
        PathCase{"a\xc2\xa0", ""},
        PathCase{"a\xef\xbc\x9a"
                 "b",
                 ""},
        // Device names, on the stem, ASCII letters lowered.
        PathCase{"CON", "Reserved game file name: CON"}, PathCase{"con.txt", "Reserved game file name: con.txt"},
        PathCase{"Con.tar.gz", "Reserved game file name: Con.tar.gz"}, PathCase{"aux", "Reserved game file name: aux"},
        PathCase{"prn", "Reserved game file name: prn"}, PathCase{"nul.dat", "Reserved game file name: nul.dat"},
        PathCase{"com0", "Reserved game file name: com0"}, PathCase{"COM9.log", "Reserved game file name: COM9.log"},
        PathCase{"lpt5", "Reserved game file name: lpt5"}, PathCase{"console", ""}, PathCase{"com", ""},
        PathCase{"com10", ""}, PathCase{"lpt", ""}, PathCase{".con", ""}, PathCase{"xcon", ""},
        PathCase{"com\xc2\xb9", ""},
        // Order of the tests: per component, first failure wins.
        PathCase{"nul.", "Unsafe game file name: nul."},
        PathCase{"data/con/file", "Reserved game file name: data/con/file"},
        PathCase{"con/../x", "Reserved game file name: con/../x"}));

TEST(LowerCasePath, UsesTheFullMappingWithFinalSigmaButNoFolding) {
    // ASCII letters are lowered, while "/" and "." are kept as they are.
    EXPECT_EQ(lower_case_path("Game/Data.BIN"), "game/data.bin");
    // U+0130 (capital I with dot) lowers to two code points.
    EXPECT_EQ(lower_case_path("\xc4\xb0"), "i\xcc\x87");
    // A capital sigma that ends a word takes the final form.
    EXPECT_EQ(lower_case_path("\xce\x9f\xce\xa3/\xce\xa3\xce\x9f"), "\xce\xbf\xcf\x82/\xcf\x83\xce\xbf");
    // Lower-casing is not case folding: sharp s stays.
    EXPECT_EQ(lower_case_path("STRA\xc3\x9f"
                              "E"),
              "stra\xc3\x9f"
              "e");
    // Because sharp s is not expanded, a path spelled with it and one spelled with "SS" stay
    // distinct after lowering.
    EXPECT_NE(lower_case_path("stra\xc3\x9f"
                              "e"),
              lower_case_path("STRASSE"));
}

}  // namespace
}  // namespace vorlen
