#include "engine/root_folder.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "engine/game_layout.h"
#include "engine/path_safety.h"
#include "platform/file_io.h"
#include "support/immutable_file.h"
#include "support/temp_dir.h"

namespace vorlen {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Runs `body` in a child process: its text is "" when all went as it should,
// otherwise what did not, which the failure shows.
#define EXPECT_IN_CHILD(body)                                     \
    EXPECT_EXIT(                                                  \
        {                                                         \
            const std::string child_failures = (body)();          \
            std::fprintf(stderr, "%s\n", child_failures.c_str()); \
            std::_Exit(child_failures.empty() ? 0 : 1);           \
        },                                                        \
        ::testing::ExitedWithCode(0), "")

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

// Another user's file in a sticky folder (a game folder shared by several
// players, say) refuses removal to one who may write the folder, and is
// told as that refusal too. The child that tries becomes nobody.
TEST(RootFolder, AnotherUsersFileInAStickyFolderIsToldAsARefusal) {
    if (::geteuid() != 0) GTEST_SKIP() << "making another user's file needs root";
    testing::TempDir dir;
    fs::permissions(dir.path(), fs::perms(0755));
    fs::create_directory(dir / "shared");
    fs::permissions(dir / "shared", fs::perms(01777));
    const auto theirs = dir / "shared" / "theirs";
    write_file(theirs, "kept");
    EXPECT_IN_CHILD([&]() -> std::string {
        const uid_t nobody = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
            ::setresuid(nobody, nobody, nobody) != 0)
            return "cannot become nobody: errno " + std::to_string(errno);
        auto root = RootFolder::open(dir.path());
        if (!root) return root.error().text();
        auto created = root->create_file(theirs, O_WRONLY, 0644);
        if (created) return "replaced";
        const std::string expected = theirs.string() + ": Operation not permitted (os error 1)";
        return created.error().text() == expected ? "" : created.error().text();
    });
    EXPECT_EQ(read_file(theirs), "kept");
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

// A mount namespace of this process's own, where mounts stay private to it.
// For a child process only.
std::string own_mounts() {
    if (::unshare(CLONE_NEWNS) != 0)
        return "cannot make a mount namespace (it needs root): errno " + std::to_string(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return "cannot make the mounts private: errno " + std::to_string(errno);
    return "";
}

// Hides /proc from this process, as containers and sandboxes that mount
// none do; with `capability` false, also without CAP_DAC_READ_SEARCH, which
// linking a descriptor by AT_EMPTY_PATH needs. For a child process only.
std::string without_proc(bool capability) {
    if (auto failed = own_mounts(); !failed.empty()) return failed;
    if (::mount("none", "/proc", "tmpfs", 0, nullptr) != 0) return "cannot hide /proc: errno " + std::to_string(errno);
    if (::access("/proc/self/fd", F_OK) == 0) return "/proc is still there";
    if (capability) return "";
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) return "capget: errno " + std::to_string(errno);
    const unsigned bit = 1u << (CAP_DAC_READ_SEARCH % 32);
    data[CAP_DAC_READ_SEARCH / 32].effective &= ~bit;
    data[CAP_DAC_READ_SEARCH / 32].permitted &= ~bit;
    if (::syscall(SYS_capset, &header, data) != 0) return "capset: errno " + std::to_string(errno);
    return "";
}

// Without /proc, a shared file is still linked, as the very file opened:
// through its descriptor where the kernel allows that, by its name
// otherwise, and then only while the name still leads to it. A name that
// leads to another file by then gives no link at all.
TEST(RootFolder, LinksTheOpenedFileWithoutProc) {
    struct Case {
        const char* what;
        bool capability;  // CAP_DAC_READ_SEARCH
        bool swapped;     // the opened file moved aside, another in its place
        bool linked;
    };
    const Case cases[] = {
        {"by descriptor", true, false, true},
        {"by name", false, false, true},
        {"by descriptor, the name swapped", true, true, true},
        {"by name, the name swapped", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir dir;
        const auto root = dir.path();
        fs::create_directories(root / "store");
        fs::create_directories(root / "staging");
        write_file(root / "store" / "chunk", "opened");
        EXPECT_IN_CHILD([&]() -> std::string {
            auto folder = RootFolder::open(root);
            if (!folder) return folder.error().text();
            auto opened = folder->open_file(root / "store" / "chunk", O_RDONLY);
            if (!opened) return opened.error().text();
            if (c.swapped) {
                fs::rename(root / "store" / "chunk", root / "store" / "aside");
                write_file(root / "store" / "chunk", "another");
            }
            if (auto failed = without_proc(c.capability); !failed.empty()) return failed;
            auto linked = folder->link(opened->get(), root / "store" / "chunk", root / "staging" / "file");
            if (c.linked) return linked ? "" : linked.error().text();
            if (linked) return "linked";
            const std::string expected =
                (root / "store" / "chunk").string() + " was replaced while it was being linked";
            return linked.error().text() == expected ? "" : linked.error().text();
        });
        if (c.linked) {
            EXPECT_EQ(read_file(root / "staging" / "file"), "opened");
            EXPECT_EQ(fs::hard_link_count(root / "staging" / "file"), 2u);
        } else {
            EXPECT_FALSE(fs::exists(fs::symlink_status(root / "staging" / "file")));
            EXPECT_EQ(fs::hard_link_count(root / "store" / "chunk"), 1u);
        }
        EXPECT_FALSE(fs::exists(root / kJournalName));
    }
}

// Where the system refuses links in the root (here across two mounts),
// each shared file is copied instead, and the job's journal says so once.
TEST(RootFolder, RefusedLinksAreJournaledOnce) {
    testing::TempDir dir;
    const auto root = dir.path();
    fs::create_directories(root / "store");
    fs::create_directories(root / "staging");
    write_file(root / "store" / "one", "1");
    write_file(root / "store" / "two", "2");
    EXPECT_IN_CHILD([&]() -> std::string {
        if (auto failed = own_mounts(); !failed.empty()) return failed;
        const std::string store = (root / "store").string();
        if (::mount(store.c_str(), store.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return "cannot mount the store: errno " + std::to_string(errno);
        auto folder = RootFolder::open(root);
        if (!folder) return folder.error().text();
        std::string failures;
        for (const char* name : {"one", "two"}) {
            auto opened = folder->open_file(root / "store" / name, O_RDONLY);
            if (!opened) return opened.error().text();
            auto linked = folder->link(opened->get(), root / "store" / name, root / "staging" / name);
            if (linked || linked.error().os_code() != EXDEV) failures += std::string(name) + " was not refused\n";
        }
        return failures;
    });
    const std::string journal = read_file(root / kJournalName);
    const std::string line =
        " } Shared game files are copied instead of linked: " + (root / "staging" / "one").string() +
        ": Invalid cross-device link (os error 18)\n";
    EXPECT_TRUE(journal.starts_with("SystemTime { intervals: ")) << journal;
    EXPECT_TRUE(journal.ends_with(line)) << journal;
    EXPECT_EQ(std::count(journal.begin(), journal.end(), '\n'), 1) << journal;
}

}  // namespace
}  // namespace vorlen
