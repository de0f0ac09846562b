#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace vorlen::platform {

Expected<UniqueFd> open_lock_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return Error::from_errno();
    return UniqueFd(fd);
}

Expected<FileLock> try_lock_exclusive(UniqueFd fd) {
    int rc;
    do {
        rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return Error::from_errno();
    return FileLock(std::move(fd));
}

}  // namespace vorlen::platform
