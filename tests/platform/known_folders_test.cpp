/*
 * Checks local_data_folder, which picks the data folder from a fake environment, and
 * create_folder, which makes a folder with its parents and names the folder it failed to make.
 */
#include "platform/known_folders.h"

#include <map>

#include <gtest/gtest.h>

#include "support/fake_environment.h"
#include "support/temp_dir.h"

namespace vorlen::platform {
namespace {

TEST(LocalDataFolder, PrefersAnAbsoluteXdgDataHome) {
    struct Case {
        std::map<std::string, std::string> vars;
        const char* expected;
    };
    // An absolute XDG_DATA_HOME is used as given. A relative, empty or missing one falls back to
    // HOME plus /.local/share.
    const Case cases[] = {
        {{{"XDG_DATA_HOME", "/data/share"}, {"HOME", "/home/ada"}}, "/data/share"},
        // A relative value is invalid by the base-directory rules and ignored.
        {{{"XDG_DATA_HOME", "share"}, {"HOME", "/home/ada"}}, "/home/ada/.local/share"},
        {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/ada"}}, "/home/ada/.local/share"},
        {{{"HOME", "/home/ada"}}, "/home/ada/.local/share"},
    };
    for (const auto& c : cases) {
        auto folder = local_data_folder(testing::fake_environment(c.vars));
        ASSERT_TRUE(folder.ok());
        EXPECT_EQ(folder->string(), c.expected);
    }
}

TEST(CreateFolder, MakesParentsAndSaysWhichFolderItCouldNotMake) {
    testing::TempDir dir;
    EXPECT_TRUE(create_folder(dir / "a" / "b").ok());
    // A second call on a folder that already exists succeeds too.
    EXPECT_TRUE(create_folder(dir / "a" / "b").ok());
    testing::write_file(dir / "file", "x");
    // The parent is a file, so creation fails with ENOTDIR (20), and the message names the full
    // requested path.
    auto blocked = create_folder(dir / "file" / "data");
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error().text(),
              "Could not create the folder " + (dir / "file" / "data").string() + ": Not a directory (os error 20)");
}

}  // namespace
}  // namespace vorlen::platform
