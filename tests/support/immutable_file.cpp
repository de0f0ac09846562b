/*
 * Sets the filesystem immutable flag on a file when an ImmutableFile is made, and clears it on
 * destruction only if setting it worked. Both steps go through one helper that reads the inode
 * flags, changes the one bit and writes them back.
 */
#include "support/immutable_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vorlen::testing {
namespace {

// Sets or clears FS_IMMUTABLE_FL; the errno of the failing call, or 0.
int set_immutable(const std::filesystem::path& path, bool on) {
    // O_NOFOLLOW makes a symbolic link fail to open rather than mark its target.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    int flags = 0;
    int failure = 0;
    // Reading the flags first leaves every other flag as it was.
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        failure = errno;
    } else {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) failure = errno;
    }
    ::close(fd);
    return failure;
}

}  // namespace

ImmutableFile::ImmutableFile(std::filesystem::path path) : path_(std::move(path)) {
    const int failure = set_immutable(path_, true);
    marked_ = failure == 0;
    if (!marked_) reason_ = "cannot mark " + path_.string() + " immutable: " + std::strerror(failure);
}

ImmutableFile::~ImmutableFile() {
    if (marked_) (void)set_immutable(path_, false);
}

}  // namespace vorlen::testing
