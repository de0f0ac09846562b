/*
 * Checks spawn_detached by reading the child's /proc entries. The child must keep only descriptors
 * 0 to 2, all on /dev/null, and its working folder must be the one given. It must also lead its
 * own session. Start failures come back with the system error, and arguments must arrive
 * unchanged.
 */
#include "platform/detached_process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "platform/unique_fd.h"
#include "support/temp_dir.h"

namespace vorlen::platform {
namespace {

// Returns the names in /proc/<pid>/fd, which are the descriptor numbers as strings.
std::set<std::string> open_descriptors(pid_t pid) {
    std::set<std::string> fds;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        fds.insert(entry.path().filename().string());
    return fds;
}

// The error_code overload returns an empty path instead of throwing when the link vanished.
std::string link_of(pid_t pid, const std::string& what) {
    std::error_code ec;  // a descriptor may close while we look
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/" + what, ec).string();
}

TEST(SpawnDetached, ChildHasOnlyNullStdioItsFolderAndItsOwnSession) {
    testing::TempDir dir;
    // A descriptor without close-on-exec must not reach the child either.
    testing::write_file(dir / "marker", "");
    // Opened without O_CLOEXEC, so only spawn_detached itself can keep it out of the child.
    UniqueFd leaky(::open((dir / "marker").c_str(), O_RDONLY));
    ASSERT_TRUE(leaky.valid());

    auto pid = spawn_detached("/bin/sleep", {"30"}, dir.path());
    ASSERT_TRUE(pid.ok()) << pid.error().text();

    // The program may still be opening and closing files of its own while
    // it starts, so wait (bounded) for it to settle on its three.
    const std::set<std::string> stdio{"0", "1", "2"};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto fds = open_descriptors(*pid);
    // Polls for up to 10 s. Each pass checks that none of the descriptors present refers to the
    // marker file.
    while (fds != stdio && std::chrono::steady_clock::now() < deadline) {
        for (const auto& fd : fds) EXPECT_NE(link_of(*pid, "fd/" + fd), (dir / "marker").string());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        fds = open_descriptors(*pid);
    }
    EXPECT_EQ(fds, stdio);
    for (const char* fd : {"fd/0", "fd/1", "fd/2"}) EXPECT_EQ(link_of(*pid, fd), "/dev/null");
    EXPECT_EQ(link_of(*pid, "cwd"), std::filesystem::canonical(dir.path()).string());
    // getsid returning the child's own pid means it is a session leader.
    EXPECT_EQ(::getsid(*pid), *pid);

    ::kill(*pid, SIGKILL);
    // The killed child is reaped so it does not linger as a zombie.
    wait_for_exit(*pid);
}

TEST(SpawnDetached, ReportsAProgramThatCannotStart) {
    testing::TempDir dir;
    auto missing = spawn_detached(dir / "no-such-game", {}, dir.path());
    ASSERT_FALSE(missing.ok());
    // ENOENT's text with its number, 2.
    EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");

    auto no_folder = spawn_detached("/bin/true", {}, dir / "gone");
    ASSERT_FALSE(no_folder.ok());
    EXPECT_EQ(no_folder.error().os_code(), ENOENT);
}

TEST(SpawnDetached, PassesArgumentsUnchanged) {
    testing::TempDir dir;
    // The script prints each positional argument followed by "|", with "sh" as $0. "a b", "" and
    // "-force-vulkan" give "a b||-force-vulkan|": the space and the empty argument survive, and
    // the dash is not read as an option.
    auto pid =
        spawn_detached("/bin/sh", {"-c", "printf '%s|' \"$@\" > out", "sh", "a b", "", "-force-vulkan"}, dir.path());
    ASSERT_TRUE(pid.ok());
    wait_for_exit(*pid);
    EXPECT_EQ(testing::read_file(dir / "out"), "a b||-force-vulkan|");
}

}  // namespace
}  // namespace vorlen::platform
