#include "engine/root_folder.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "engine/path_safety.h"
#include "platform/file_io.h"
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

// From now on the kernel refuses openat2 to this process with EPERM, as the
// seccomp profiles of some containers and sandboxes do. For a child process
// only: a filter can never be lifted.
bool refuse_openat2() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// What a job does in its root, each step's failure as text ("" when all
// went as they should): folders and a file made, written, renamed and read
// back, and a link on the way still refused.
std::string work_in(const fs::path& root, platform::BeneathWay way) {
    std::string failures;
    const auto expect = [&](const char* step, bool held, const std::string& why) {
        if (!held) failures += std::string(step) + ": " + why + "\n";
    };
    auto folder = RootFolder::open(root, way);
    if (!folder) return "open: " + folder.error().text();
    auto made = folder->make_folders(root / "a" / "b");
    expect("make folders", made.ok(), made ? "" : made.error().text());
    auto created = folder->create_file(root / "a" / "b" / "file", O_WRONLY, 0644);
    expect("create", created.ok(), created ? "" : created.error().text());
    if (created) expect("write", platform::write_all(created->get(), "made").ok(), "");
    auto renamed = folder->rename(root / "a" / "b" / "file", root / "a" / "renamed");
    expect("rename", renamed.ok(), renamed ? "" : renamed.error().text());
    auto opened = folder->open_file(root / "a" / "renamed", O_RDONLY);
    expect("open", opened.ok(), opened ? "" : opened.error().text());
    expect("content", read_file(root / "a" / "renamed") == "made", read_file(root / "a" / "renamed"));
    auto through = folder->create_file(root / "out" / "planted", O_WRONLY, 0644);
    expect("a link on the way", !through && through.error().message() == kSymbolicLinkInPath,
           through ? "written through" : through.error().text());
    return failures;
}

// Where a filter refuses openat2 itself, every write went wrong; the root
// now notices that once and walks instead, in the seam that stands for the
// filter and under a real seccomp filter in a child process.
TEST(RootFolder, WorksWhereOpenat2IsRefused) {
    for (const bool real_filter : {false, true}) {
        SCOPED_TRACE(real_filter ? "seccomp filter" : "seam");
        testing::TempDir dir;
        fs::create_directories(dir / "root");
        fs::create_directories(dir / "outside");
        fs::create_directory_symlink(dir / "outside", dir / "root" / "out");
        if (!real_filter) {
            EXPECT_EQ(work_in(dir / "root", platform::BeneathWay::openat2_refused), "");
        } else {
            EXPECT_EXIT(
                {
                    if (!refuse_openat2()) {
                        std::fprintf(stderr, "cannot set the filter: %d\n", errno);
                        std::_Exit(2);
                    }
                    const std::string failures = work_in(dir / "root", platform::BeneathWay::best);
                    std::fprintf(stderr, "%s", failures.c_str());
                    std::_Exit(failures.empty() ? 0 : 1);
                },
                ::testing::ExitedWithCode(0), "");
        }
        EXPECT_TRUE(fs::is_empty(dir / "outside"));
    }
}

}  // namespace
}  // namespace vorlen
