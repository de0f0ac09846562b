/*
 * Opens a lock file for reading and writing and takes a non-blocking exclusive flock on it,
 * retrying only while a signal interrupts the call.
 */
#include "platform/file_lock.h"
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace vorlen::platform {

Expected<UniqueFd> open_lock_file(const std::filesystem::path& path) {
    // Without O_TRUNC an existing file keeps its contents; mode 0644 applies only when the file is
    // created.
    return open_regular_file(path, O_RDWR | O_CREAT, LinkPolicy::refuse, 0644);
}

Expected<FileLock> try_lock_exclusive(UniqueFd fd) {
    int rc;
    do {
        // LOCK_NB makes the call fail at once instead of waiting for the holder.
        rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return Error::from_errno();
    return FileLock(std::move(fd));
}

}  // namespace vorlen::platform
