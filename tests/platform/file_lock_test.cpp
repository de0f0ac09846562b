#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vorlen::platform {
namespace {

// Runs a lock attempt in a child process and reports whether it got the
// lock (exit 0), found it held (exit 1) or failed otherwise (exit 2).
int lock_attempt_in_child(const std::filesystem::path& path) {
    pid_t pid = ::fork();
    if (pid == 0) {
        auto fd = open_lock_file(path);
        if (!fd.ok()) ::_exit(2);
        auto lock = try_lock_exclusive(std::move(*fd));
        if (lock.ok()) ::_exit(0);
        ::_exit(lock.error().os_code() == EWOULDBLOCK ? 1 : 2);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FileLock, ExcludesAnotherProcessUntilReleased) {
    testing::TempDir dir;
    const auto path = dir / "operation.lock";
    testing::write_file(path, "kept");

    auto fd = open_lock_file(path);
    ASSERT_TRUE(fd.ok());
    auto lock = try_lock_exclusive(std::move(*fd));
    ASSERT_TRUE(lock.ok());

    EXPECT_EQ(lock_attempt_in_child(path), 1);
    lock->release();
    EXPECT_EQ(lock_attempt_in_child(path), 0);
    // Opening for the lock never truncates.
    EXPECT_EQ(testing::read_file(path), "kept");
}

TEST(FileLock, HeldLockReportsTheSystemError) {
    testing::TempDir dir;
    const auto path = dir / "operation.lock";
    auto first = try_lock_exclusive(std::move(*open_lock_file(path)));
    ASSERT_TRUE(first.ok());
    // A second open file description contends just like another process.
    auto second = try_lock_exclusive(std::move(*open_lock_file(path)));
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().text(), "Resource temporarily unavailable (os error 11)");
}

TEST(FileLock, DescriptorIsCloseOnExec) {
    testing::TempDir dir;
    auto fd = open_lock_file(dir / "operation.lock");
    ASSERT_TRUE(fd.ok());
    EXPECT_TRUE(::fcntl(fd->get(), F_GETFD) & FD_CLOEXEC);
}

}  // namespace
}  // namespace vorlen::platform
