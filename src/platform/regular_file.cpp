#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vorlen::platform {
namespace {

const char* type_name(mode_t type) {
    switch (type & S_IFMT) {
        case S_IFDIR: return "a folder";
        case S_IFIFO: return "a named pipe";
        case S_IFCHR:
        case S_IFBLK: return "a device";
        case S_IFSOCK: return "a socket";
        case S_IFLNK: return "a symbolic link";
        default: return nullptr;
    }
}

// After a failed open: when the entry's kind is what made it fail (a pipe
// without a reader or a socket gives ENXIO, a folder EISDIR, a refused link
// ELOOP), saying what it is is the clearer answer. Other errors (EEXIST,
// which callers retry on, ENOENT, EACCES) stay the system's.
Error explain_failed_open(const std::filesystem::path& path, LinkPolicy links, int error) {
    if (error != ENXIO && error != EISDIR && error != ELOOP && error != ENODEV && error != EAGAIN)
        return Error::from_os(error);
    struct stat info {};
    const int rc = links == LinkPolicy::refuse ? ::lstat(path.c_str(), &info) : ::stat(path.c_str(), &info);
    if (rc == 0 && !S_ISREG(info.st_mode)) return not_regular_file_error(path, info.st_mode);
    return Error::from_os(error);
}

}  // namespace

Error not_regular_file_error(const std::filesystem::path& path, mode_t type) {
    const char* found = type_name(type);
    if (found == nullptr) return Error(path.string() + " is not a regular file");
    return Error(path.string() + " is " + found + ", not a regular file");
}

Expected<UniqueFd> open_regular_file(const std::filesystem::path& path, int flags, LinkPolicy links, mode_t mode) {
    // O_NONBLOCK keeps the open of a pipe from waiting for its other end;
    // O_NOCTTY keeps a terminal from becoming ours.
    int all = flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (links == LinkPolicy::refuse) all |= O_NOFOLLOW;
    int fd;
    do fd = ::open(path.c_str(), all, mode);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return explain_failed_open(path, links, errno);
    UniqueFd file(fd);

    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return Error::from_errno();
    if (!S_ISREG(info.st_mode)) return not_regular_file_error(path, info.st_mode);
    // Ordinary files never block anyway; clearing the flag keeps reads and
    // writes exactly as they were without it.
    const int status = ::fcntl(file.get(), F_GETFL);
    if (status < 0 || ::fcntl(file.get(), F_SETFL, status & ~O_NONBLOCK) != 0) return Error::from_errno();
    return file;
}

}  // namespace vorlen::platform
