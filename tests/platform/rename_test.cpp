#include "platform/rename.h"

#include <gtest/gtest.h>

#include "support/fuse_mount.h"
#include "support/temp_dir.h"

namespace vorlen::platform {
namespace {

namespace fs = std::filesystem;

// Moves a folder to a free name and refuses a taken one, on the local
// filesystem and on a FUSE mount, which has no RENAME_NOREPLACE.
TEST(RenameNoReplaceOrChecked, MovesToAFreeNameAndNeverReplacesOnAnyFilesystem) {
    testing::TempDir dir;
    fs::create_directories(dir / "source");
    fs::create_directories(dir / "mount");
    const testing::FuseMount mount(dir / "source", dir / "mount");
    ASSERT_TRUE(mount.mounted()) << mount.reason();
    // The fault this form exists for: the mount refuses the flag outright.
    fs::create_directories(mount.path() / "probe");
    auto refused = rename_no_replace(mount.path() / "probe", mount.path() / "probe-moved");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().os_code(), EINVAL);

    for (const fs::path& base : {dir / "local", mount.path() / "fuse"}) {
        SCOPED_TRACE(base);
        fs::create_directories(base / "staged");
        testing::write_file(base / "staged" / "file", "new");
        fs::create_directories(base / "empty-folder");
        testing::write_file(base / "a-file", "old");

        for (const char* taken : {"empty-folder", "a-file"}) {
            auto result = rename_no_replace_or_checked(base / "staged", base / taken);
            ASSERT_FALSE(result.ok()) << taken;
            EXPECT_EQ(result.error().os_code(), EEXIST) << taken;
        }
        EXPECT_EQ(testing::read_file(base / "staged" / "file"), "new");
        EXPECT_TRUE(fs::is_directory(base / "empty-folder"));
        EXPECT_EQ(testing::read_file(base / "a-file"), "old");

        ASSERT_TRUE(rename_no_replace_or_checked(base / "staged", base / "free").ok());
        EXPECT_FALSE(fs::exists(base / "staged"));
        EXPECT_EQ(testing::read_file(base / "free" / "file"), "new");
    }
}

}  // namespace
}  // namespace vorlen::platform
