/*
 * Flushes a file or a folder to disk with fsync, retrying while a signal interrupts the call.
 */
#include "platform/file_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/unique_fd.h"

namespace vorlen::platform {

Expected<void> sync_file(int fd) {
    int rc;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return Error::from_errno();
    return success();
}

Expected<void> sync_directory(const std::filesystem::path& dir) {
    // O_DIRECTORY makes a path that is not a folder fail here instead of syncing it as a plain
    // file.
    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return Error::from_errno();
    return sync_file(fd.get());
}

}  // namespace vorlen::platform
