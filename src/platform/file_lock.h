#pragma once

// Exclusive, non-blocking whole-file locks between processes. The lock lives
// exactly as long as the open descriptor, which is opened close-on-exec so
// that a started game never inherits it.

#include <filesystem>

#include "common/expected.h"
#include "platform/unique_fd.h"

namespace vorlen::platform {

class FileLock {
public:
    FileLock() = default;
    explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}

    [[nodiscard]] bool held() const { return fd_.valid(); }
    [[nodiscard]] int fd() const { return fd_.get(); }
    void release() { fd_.reset(); }

private:
    UniqueFd fd_;
};

// Opens `path` for reading and writing, creating it when missing and never
// truncating it.
Expected<UniqueFd> open_lock_file(const std::filesystem::path& path);

// Takes the exclusive lock on `fd` without waiting. On failure the descriptor
// is closed (it is consumed either way) and the error is the system's
// (EWOULDBLOCK when another holder has it).
Expected<FileLock> try_lock_exclusive(UniqueFd fd);

}  // namespace vorlen::platform
