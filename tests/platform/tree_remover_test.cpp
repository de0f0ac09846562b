#include "platform/tree_remover.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include "platform/unique_fd.h"
#include "support/immutable_file.h"
#include "support/temp_dir.h"

namespace vorlen::platform {
namespace {

namespace fs = std::filesystem;

UniqueFd open_folder(const fs::path& path) {
    return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Many files and nested folders removed on several threads (and on none),
// links removed as themselves and never entered, entries that changed kind
// since they were listed removed as what they are, what was not named kept.
TEST(TreeRemover, RemovesNamedEntriesWithEverythingBelowButNothingBehindALink) {
    for (unsigned threads : {0u, 4u}) {
        testing::TempDir dir;
        const auto outside = dir / "outside";
        fs::create_directories(outside / "deep");
        testing::write_file(outside / "deep" / "keep.bin", "precious");

        const auto root = dir / "root";
        fs::create_directories(root / "tree" / "a" / "b");
        for (int i = 0; i < 300; ++i) testing::write_file(root / "tree" / "a" / ("f" + std::to_string(i)), "x");
        testing::write_file(root / "tree" / "a" / "b" / "deeper", "y");
        fs::create_directory_symlink(outside, root / "tree" / "a" / "dir-link");
        fs::create_directory_symlink(outside, root / "top-link");
        testing::write_file(root / "plain", "z");
        testing::write_file(root / "kept", "k");
        // Entries whose kind changed after they were listed.
        fs::create_directories(root / "now-a-folder" / "inner");
        testing::write_file(root / "now-a-folder" / "inner" / "f", "x");
        testing::write_file(root / "now-a-file", "f");

        TreeRemover remover(threads);
        const UniqueFd folder = open_folder(root);
        ASSERT_TRUE(folder.valid());
        const FolderEntry listed[] = {{"tree", true},    {"top-link", false},     {"plain", false},
                                      {"absent", false}, {"now-a-folder", false}, {"now-a-file", true}};
        for (const FolderEntry& entry : listed) remover.remove_at(folder.get(), entry);
        ASSERT_TRUE(remover.finish().ok()) << threads;

        for (const char* name : {"tree", "top-link", "plain", "now-a-folder", "now-a-file"})
            EXPECT_FALSE(fs::exists(fs::symlink_status(root / name))) << name << ", " << threads;
        EXPECT_EQ(testing::read_file(root / "kept"), "k");
        EXPECT_EQ(testing::read_file(outside / "deep" / "keep.bin"), "precious");
    }
}

// Run as an unprivileged user, like every suite named "...Unprivileged".
TEST(TreeRemoverUnprivileged, ReportsAFolderItCannotEmpty) {
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    testing::TempDir dir;
    fs::create_directories(dir / "locked" / "inner");
    testing::write_file(dir / "locked" / "inner" / "f", "x");
    fs::permissions(dir / "locked" / "inner", fs::perms::owner_read | fs::perms::owner_exec);

    TreeRemover remover(2);
    const UniqueFd folder = open_folder(dir.path());
    remover.remove_at(folder.get(), {"locked", true});
    auto finished = remover.finish();
    ASSERT_FALSE(finished.ok());
    EXPECT_EQ(finished.error().os_code(), EACCES);
    EXPECT_TRUE(fs::exists(dir / "locked" / "inner" / "f"));
    fs::permissions(dir / "locked" / "inner", fs::perms::owner_all);
}

// Listed as a file or inside a listed folder, on the removing threads or
// on none: an immutable file's EPERM is reported as itself.
TEST(TreeRemover, ReportsAFileThatRefusesRemovalWithItsOwnError) {
    for (unsigned threads : {0u, 2u}) {
        for (const FolderEntry& listed : {FolderEntry{"locked", false}, FolderEntry{"tree", true}}) {
            SCOPED_TRACE(listed.name + ", " + std::to_string(threads) + " threads");
            testing::TempDir dir;
            fs::create_directories(dir / "tree");
            const auto file = listed.folder ? dir / "tree" / "locked" : dir / "locked";
            testing::write_file(file, "x");
            const testing::ImmutableFile locked(file);
            if (!locked.marked()) GTEST_SKIP() << locked.reason();

            TreeRemover remover(threads);
            const UniqueFd folder = open_folder(dir.path());
            remover.remove_at(folder.get(), listed);
            auto finished = remover.finish();
            ASSERT_FALSE(finished.ok());
            EXPECT_EQ(finished.error().text(), "Operation not permitted (os error 1)");
            EXPECT_TRUE(fs::exists(file));
        }
    }
}

}  // namespace
}  // namespace vorlen::platform
