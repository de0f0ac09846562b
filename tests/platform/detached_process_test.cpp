#include "platform/detached_process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "platform/unique_fd.h"
#include "support/temp_dir.h"

namespace vorlen::platform {
namespace {

std::set<std::string> open_descriptors(pid_t pid) {
    std::set<std::string> fds;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        fds.insert(entry.path().filename().string());
    return fds;
}

std::string link_of(pid_t pid, const std::string& what) {
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/" + what).string();
}

TEST(SpawnDetached, ChildHasOnlyNullStdioItsFolderAndItsOwnSession) {
    testing::TempDir dir;
    // A descriptor without close-on-exec must not reach the child either.
    UniqueFd leaky(::open("/dev/null", O_RDONLY));
    ASSERT_TRUE(leaky.valid());

    auto pid = spawn_detached("/bin/sleep", {"30"}, dir.path());
    ASSERT_TRUE(pid.ok()) << pid.error().text();

    EXPECT_EQ(open_descriptors(*pid), (std::set<std::string>{"0", "1", "2"}));
    for (const char* fd : {"fd/0", "fd/1", "fd/2"}) EXPECT_EQ(link_of(*pid, fd), "/dev/null");
    EXPECT_EQ(link_of(*pid, "cwd"), std::filesystem::canonical(dir.path()).string());
    EXPECT_EQ(::getsid(*pid), *pid);

    ::kill(*pid, SIGKILL);
    wait_for_exit(*pid);
}

TEST(SpawnDetached, ReportsAProgramThatCannotStart) {
    testing::TempDir dir;
    auto missing = spawn_detached(dir / "no-such-game", {}, dir.path());
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");

    auto no_folder = spawn_detached("/bin/true", {}, dir / "gone");
    ASSERT_FALSE(no_folder.ok());
    EXPECT_EQ(no_folder.error().os_code(), ENOENT);
}

TEST(SpawnDetached, PassesArgumentsUnchanged) {
    testing::TempDir dir;
    auto pid = spawn_detached("/bin/sh", {"-c", "printf '%s|' \"$@\" > out", "sh", "a b", "", "-force-vulkan"},
                              dir.path());
    ASSERT_TRUE(pid.ok());
    wait_for_exit(*pid);
    EXPECT_EQ(testing::read_file(dir / "out"), "a b||-force-vulkan|");
}

}  // namespace
}  // namespace vorlen::platform
