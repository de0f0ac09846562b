#include "platform/file_flusher.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace vorlen::platform {
namespace {

// Sequence of a failure that belongs to no file handed over: after all of them.
constexpr std::uint64_t kAfterEveryFile = std::numeric_limits<std::uint64_t>::max();

}  // namespace

FileFlusher::FileFlusher(const std::filesystem::path& folder, unsigned threads, std::size_t max_waiting)
    : folder_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
      workers_(threads, max_waiting, [this](Waiting& waiting) { start_write_back(waiting); }) {
    if (!folder_) record(kAfterEveryFile, Error::from_errno());
}

Expected<void> FileFlusher::submit(UniqueFd file) {
    workers_.submit({next_sequence_++, std::move(file)});
    return first_failure();
}

Expected<void> FileFlusher::finish() {
    workers_.wait_idle();
    VORLEN_TRY(first_failure());
    // Writes back what is still dirty on the filesystem, then flushes the
    // disk's cache; reports any write-back failure since the folder was opened.
    if (::syncfs(folder_.get()) != 0) {
        record(kAfterEveryFile, Error::from_errno());
        return first_failure();
    }
    return success();
}

// Queues the file's dirty pages for writing now, without waiting for them,
// and closes it; finish() waits for them all at once.
void FileFlusher::start_write_back(Waiting& waiting) noexcept {
    int rc;
    do {
        rc = ::sync_file_range(waiting.file.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) record(waiting.sequence, Error::from_errno());
    waiting.file.reset();
}

void FileFlusher::record(std::uint64_t sequence, Error error) {
    std::lock_guard lock(failure_mutex_);
    if (!failure_ || sequence < failure_->first) failure_.emplace(sequence, std::move(error));
}

Expected<void> FileFlusher::first_failure() const {
    std::lock_guard lock(failure_mutex_);
    if (failure_) return failure_->second;
    return success();
}

}  // namespace vorlen::platform
