#include "engine/root_folder.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include "support/immutable_file.h"
#include "support/temp_dir.h"

namespace vorlen {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// A name that refuses removal (an immutable file here; another user's file
// in a sticky folder refuses the same way) is told as that refusal, with
// its path, both where a new file is to replace it and where it is removed.
// Only a folder at the name is told as the wrong kind of entry.
TEST(RootFolder, ANameThatRefusesRemovalIsToldAsSuchWithItsPath) {
    testing::TempDir dir;
    write_file(dir / "locked", "kept");
    fs::create_directory(dir / "folder");
    const testing::ImmutableFile locked(dir / "locked");
    if (!locked.marked()) GTEST_SKIP() << locked.reason();
    auto root = RootFolder::open(dir.path());
    ASSERT_TRUE(root) << root.error().text();

    const std::string refused = ": Operation not permitted (os error 1)";
    struct Case {
        const char* what;
        Expected<void> outcome;
        std::string text;
    };
    const auto created = [&](const fs::path& path) -> Expected<void> {
        VORLEN_TRY(root->create_file(path, O_WRONLY, 0644));
        return success();
    };
    const Case cases[] = {
        {"an immutable file replaced", created(dir / "locked"), (dir / "locked").string() + refused},
        {"an immutable file removed", root->remove_file(dir / "locked"), (dir / "locked").string() + refused},
        {"a folder replaced", created(dir / "folder"), (dir / "folder").string() + " is a folder, not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.outcome);
        EXPECT_EQ(c.outcome.error().text(), c.text);
    }
    EXPECT_EQ(read_file(dir / "locked"), "kept");
}

}  // namespace
}  // namespace vorlen
