/*
 * Tests that write_location_json emits a one-line JSON object holding only the path, that
 * read_location from the launcher config returns that exact path, and that a path which is not
 * UTF-8 is refused.
 */
#include "library/location_file.h"

#include <gtest/gtest.h>

#include "launcher/launcher_config.h"

namespace vorlen {
namespace {

TEST(LocationFile, WritesOneCompactKeyThatTheSetupReaderGivesBack) {
    auto plain = write_location_json("/home/ana/Games/maravelvorlen");
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain.value(), R"({"path":"/home/ana/Games/maravelvorlen"})");

    // Each path holds something the JSON writer must escape or carry through: a quote, a
    // backslash, non-ASCII bytes, a tab and a newline.
    for (const std::string path : {"/srv/a \"quoted\" name/maravelvorlen", "/mnt/back\\slash/maravelvorlen",
                                   "/home/\xc3\xa7i\xc4\x9f"
                                   "dem/oyunlar",
                                   "/tmp/tab\there/line\nbreak"}) {
        auto bytes = write_location_json(path);
        ASSERT_TRUE(bytes.ok()) << path;
        // A raw newline in the output would mean the newline in the last path was not escaped.
        EXPECT_EQ(bytes.value().find('\n'), std::string::npos) << bytes.value();
        auto read = read_location(bytes.value());
        ASSERT_TRUE(read.ok()) << bytes.value() << ": " << read.error().text();
        EXPECT_EQ(read.value().path, path);
    }
}

TEST(LocationFile, RefusesAPathThatIsNotUtf8) {
    auto bytes = write_location_json("/home/ana/\xff\xfe/maravelvorlen");
    ASSERT_FALSE(bytes.ok());
    EXPECT_EQ(bytes.error().text(), kPathNotUtf8);
}

}  // namespace
}  // namespace vorlen
