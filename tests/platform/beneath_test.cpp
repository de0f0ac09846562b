/*
 * Checks open_beneath and open_parent_beneath, which resolve a relative path under a folder
 * descriptor. The fixture builds a tree holding links that point outside and inside, a link to a
 * file outside and a dangling link. Every case runs once for BeneathWay::best and once for
 * BeneathWay::walk. Outcomes are compared as errno names: ELOOP where a link is met, EXDEV where
 * the path would leave the root by "..", absolute paths or similar, ENOENT and EEXIST as usual.
 * Afterwards the test also checks that nothing outside was written.
 */
#include "platform/beneath.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/file_io.h"
#include "support/temp_dir.h"

namespace vorlen::platform {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// A folder with a plain tree, links to folders and files inside and
// outside it, and a dangling link. Every case runs both ways: the kernel's
// openat2 and the walk older kernels get.
class Beneath : public ::testing::TestWithParam<BeneathWay> {
protected:
    // root_fd_ is opened only after the tree is built, and every open in the tests is relative to
    // it.
    void SetUp() override {
        fs::create_directories(root_ / "a" / "b");
        fs::create_directories(outside_);
        write_file(root_ / "a" / "b" / "file", "inside");
        write_file(outside_ / "file", "outside");
        fs::create_directory_symlink(outside_, root_ / "a" / "out");
        // inner points back inside the root, yet it is still expected to give ELOOP.
        fs::create_directory_symlink(root_ / "a" / "b", root_ / "a" / "inner");  // a link, even to inside
        fs::create_symlink(outside_ / "file", root_ / "a" / "b" / "to-file");
        fs::create_symlink(outside_ / "missing", root_ / "a" / "b" / "dangling");
        root_fd_ = UniqueFd(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(root_fd_);
    }

    // "ok" or the error's os code as a name.
    static std::string outcome(const Expected<UniqueFd>& opened) {
        // Known codes map to their names; any other failure shows its full text, so an unexpected
        // error is readable in the test output.
        if (opened) return "ok";
        switch (opened.error().os_code().value_or(0)) {
            case ELOOP: return "ELOOP";
            case EXDEV: return "EXDEV";
            case ENOENT: return "ENOENT";
            case EEXIST: return "EEXIST";
            default: return opened.error().text();
        }
    }

    testing::TempDir dir_;
    fs::path root_ = dir_ / "root";
    fs::path outside_ = dir_ / "outside";
    UniqueFd root_fd_;
};

TEST_P(Beneath, OpensPlainPathsAndRefusesEveryLinkAndEveryWayOut) {
    struct Case {
        const char* path;
        int flags;
        const char* expected;
    };
    const Case cases[] = {
        {"a/b/file", O_RDONLY, "ok"},
        {"", O_RDONLY | O_DIRECTORY, "ok"},
        {"a/b", O_RDONLY | O_DIRECTORY, "ok"},
        {"a/out/file", O_RDONLY, "ELOOP"},
        {"a/out/new", O_WRONLY | O_CREAT | O_EXCL, "ELOOP"},
        {"a/inner/file", O_RDONLY, "ELOOP"},
        {"a/out", O_RDONLY | O_DIRECTORY, "ELOOP"},
        {"a/b/to-file", O_WRONLY | O_TRUNC, "ELOOP"},
        {"a/b/dangling", O_WRONLY | O_CREAT, "ELOOP"},
        {"a/b/missing", O_RDONLY, "ENOENT"},
        {"a/b/../../../outside/file", O_RDONLY, "EXDEV"},
        {"../outside/file", O_RDONLY, "EXDEV"},
        {"/etc/passwd", O_RDONLY, "EXDEV"},
        {"a/b/file", O_WRONLY | O_CREAT | O_EXCL, "EEXIST"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(outcome(open_beneath(root_fd_.get(), c.path, c.flags, 0644, GetParam())), c.expected);
    }
    // Afterwards the outside file is unchanged despite the O_TRUNC case, and neither new nor
    // missing was created through out or dangling.
    EXPECT_EQ(read_file(outside_ / "file"), "outside");
    EXPECT_FALSE(fs::exists(outside_ / "new"));
    EXPECT_FALSE(fs::exists(outside_ / "missing"));
}

TEST_P(Beneath, CreatesWithTheModeAndWritesInsideOnly) {
    auto created = open_beneath(root_fd_.get(), "a/b/new", O_WRONLY | O_CREAT | O_EXCL, 0600, GetParam());
    ASSERT_TRUE(created) << created.error().text();
    ASSERT_TRUE(write_all(created->get(), "made"));
    EXPECT_EQ(read_file(root_ / "a" / "b" / "new"), "made");
    struct stat info {};
    ASSERT_EQ(::fstat(created->get(), &info), 0);
    // Created with mode 0600, the file has no group or other bits, so st_mode & 0077 is 0.
    EXPECT_EQ(info.st_mode & 0077, 0u);
}

TEST_P(Beneath, ParentIsTheHoldingFolderAndLinksOnTheWayAreRefused) {
    auto entry = open_parent_beneath(root_fd_.get(), "a/b/file", GetParam());
    ASSERT_TRUE(entry) << entry.error().text();
    EXPECT_EQ(entry->name, "file");
    struct stat info {};
    // The result is a folder descriptor plus the final name; fstatat with AT_SYMLINK_NOFOLLOW
    // inspects that name without following it.
    ASSERT_EQ(::fstatat(entry->folder.get(), entry->name.c_str(), &info, AT_SYMLINK_NOFOLLOW), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));

    // The last component may be anything: it is acted on as itself.
    auto link = open_parent_beneath(root_fd_.get(), "a/out", GetParam());
    ASSERT_TRUE(link);
    EXPECT_EQ(link->name, "out");

    auto through = open_parent_beneath(root_fd_.get(), "a/out/file", GetParam());
    ASSERT_FALSE(through);
    EXPECT_EQ(through.error().os_code(), ELOOP);
    auto up = open_parent_beneath(root_fd_.get(), "../x", GetParam());
    ASSERT_FALSE(up);
    EXPECT_EQ(up.error().os_code(), EXDEV);
    // An empty path has no last component, so it fails.
    EXPECT_FALSE(open_parent_beneath(root_fd_.get(), "", GetParam()));
}

// The suite runs twice, with test names suffixed Kernel and Walk.
INSTANTIATE_TEST_SUITE_P(BothWays, Beneath, ::testing::Values(BeneathWay::best, BeneathWay::walk),
                         [](const ::testing::TestParamInfo<BeneathWay>& way) {
                             return way.param == BeneathWay::best ? std::string("Kernel") : std::string("Walk");
                         });

}  // namespace
}  // namespace vorlen::platform
