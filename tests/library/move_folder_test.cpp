/*
 * Tests MoveFolder, which makes a dot-prefixed folder with a random six-character suffix in a
 * parent directory and removes it with everything in it when the object goes out of scope, unless
 * mark_renamed was called after the folder was moved elsewhere. Two folders made in the same
 * parent must get different names. Creating one in a parent that does not exist fails with a
 * message.
 */
#include "library/move_folder.h"

#include <regex>

#include <gtest/gtest.h>

#include "platform/rename.h"
#include "support/temp_dir.h"

namespace vorlen {
namespace {

namespace fs = std::filesystem;

TEST(MoveFolder, GoesWithEverythingInItUnlessItWasRenamedIntoPlace) {
    testing::TempDir dir;
    fs::path abandoned;
    fs::path kept;
    {
        // Both folders live only in this block, so the checks after it see what their destructors
        // left behind.
        auto first = MoveFolder::create(dir.path());
        auto second = MoveFolder::create(dir.path());
        ASSERT_TRUE(first.ok() && second.ok());
        const std::regex name(R"(\.vorlen-move-[A-Za-z0-9]{6})");
        EXPECT_TRUE(std::regex_match(first->path().filename().string(), name)) << first->path();
        EXPECT_NE(first->path(), second->path());

        abandoned = first->path();
        fs::create_directories(abandoned / "versions" / "v" / "game");
        testing::write_file(abandoned / "versions" / "v" / "game" / "file.bin", "bytes");
        kept = dir / "maravelvorlen";
        ASSERT_TRUE(platform::rename_no_replace(second->path(), kept).ok());
        // After mark_renamed the test expects kept to survive the block, while the unmarked first
        // folder is gone along with its nested file.
        second->mark_renamed();
    }
    EXPECT_FALSE(fs::exists(abandoned));
    EXPECT_TRUE(fs::is_directory(kept));
}

TEST(MoveFolder, AParentItCannotBeMadeInIsNotWritable) {
    testing::TempDir dir;
    auto missing = MoveFolder::create(dir / "unplugged");
    ASSERT_FALSE(missing.ok());
    // The expected text is the fixed message followed by the OS error for the missing parent.
    EXPECT_EQ(missing.error().text(),
              "The destination folder is not writable.: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace vorlen
