/*
 * Tests for remove_tree, each built in a fresh temporary folder. Links met inside a tree, or given
 * as the root, are unlinked as themselves, so files they point at survive. A path that is missing,
 * or whose parent is missing, counts as success. Failures come back as errors carrying the
 * operating system's code: EACCES for a folder without write permission, EPERM for an immutable
 * file.
 */
#include "platform/remove_tree.h"

#include <gtest/gtest.h>

#include "support/immutable_file.h"
#include "support/temp_dir.h"

namespace vorlen::platform {
namespace {

namespace fs = std::filesystem;

TEST(RemoveTree, RemovesLinksAsThemselvesAndNeverWhatTheyPointAt) {
    testing::TempDir dir;
    const auto outside = dir / "outside";
    fs::create_directories(outside / "deep");
    testing::write_file(outside / "deep" / "keep.bin", "precious");
    testing::write_file(outside / "keep.txt", "precious");

    const auto tree = dir / "tree";
    fs::create_directories(tree / "a" / "b");
    testing::write_file(tree / "a" / "b" / "file", "x");
    testing::write_file(tree / "top", "y");
    // A folder link, a file link and a dangling link; the two outside files must still read
    // "precious" afterwards.
    fs::create_directory_symlink(outside, tree / "a" / "dir-link");
    fs::create_symlink(outside / "keep.txt", tree / "file-link");
    fs::create_symlink(dir / "nowhere", tree / "a" / "b" / "dangling");

    ASSERT_TRUE(remove_tree(tree).ok());
    // symlink_status does not follow links, so a link left at the root would still count as
    // existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_EQ(testing::read_file(outside / "deep" / "keep.bin"), "precious");
    EXPECT_EQ(testing::read_file(outside / "keep.txt"), "precious");
}

TEST(RemoveTree, ATopLevelLinkIsRemovedWithoutEnteringIt) {
    testing::TempDir dir;
    fs::create_directories(dir / "real");
    testing::write_file(dir / "real" / "keep", "k");
    fs::create_directory_symlink(dir / "real", dir / "link");

    ASSERT_TRUE(remove_tree(dir / "link").ok());
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "link")));
    EXPECT_EQ(testing::read_file(dir / "real" / "keep"), "k");
}

TEST(RemoveTree, MissingEntryIsSuccess) {
    testing::TempDir dir;
    EXPECT_TRUE(remove_tree(dir / "absent").ok());
    // A missing parent folder is also treated as nothing to remove.
    EXPECT_TRUE(remove_tree(dir / "absent-parent" / "child").ok());
}

// Suites named "...Unprivileged" need folder permissions to hold, so ctest
// runs them as an unprivileged user (tests/support/run_unprivileged.sh).
TEST(RemoveTreeUnprivileged, FailuresAreReported) {
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    testing::TempDir dir;
    fs::create_directories(dir / "locked" / "inner");
    testing::write_file(dir / "locked" / "inner" / "f", "x");
    // Read and search only: entries under "locked" can be listed, but nothing can be unlinked from
    // it.
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    auto result = remove_tree(dir / "locked");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().os_code(), EACCES);
    // The refused removal must not have deleted the file below it.
    EXPECT_TRUE(fs::exists(dir / "locked" / "inner" / "f"));
}

// An immutable file refuses unlink with EPERM, which Linux also gives for a
// folder on some filesystems; the file is no folder, so that first refusal
// is what the caller hears, never the ENOTDIR of trying it as one.
TEST(RemoveTree, AFileThatRefusesRemovalIsReportedWithItsOwnError) {
    testing::TempDir dir;
    fs::create_directories(dir / "tree" / "sub");
    testing::write_file(dir / "tree" / "sub" / "locked", "x");
    const testing::ImmutableFile locked(dir / "tree" / "sub" / "locked");
    // Marking needs support from the filesystem and privileges, so the test skips with the
    // helper's reason when it cannot mark the file.
    if (!locked.marked()) GTEST_SKIP() << locked.reason();

    // Once as the root itself and once deep inside a tree; both must give EPERM with the same
    // message.
    for (const fs::path& target : {dir / "tree" / "sub" / "locked", dir / "tree"}) {
        SCOPED_TRACE(target);
        auto result = remove_tree(target);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().os_code(), EPERM) << result.error().text();
        EXPECT_EQ(result.error().text(), "Operation not permitted (os error 1)");
    }
    EXPECT_TRUE(fs::exists(dir / "tree" / "sub" / "locked"));
}

}  // namespace
}  // namespace vorlen::platform
