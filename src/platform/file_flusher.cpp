#include "platform/file_flusher.h"

#include <fcntl.h>

#include "platform/file_sync.h"

namespace vorlen::platform {
namespace {

// Queues the file's dirty pages for writing now, without waiting, so the
// disk is busy while the next file is written and the later fsync finds
// little left to do. Only a hint: its failure changes nothing.
void start_write_back(int fd) { (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }

}  // namespace

FileFlusher::FileFlusher(unsigned threads, std::size_t max_waiting)
    : workers_(threads, max_waiting, [this](Waiting& waiting) { flush(waiting); }) {}

Expected<void> FileFlusher::submit(UniqueFd file) {
    start_write_back(file.get());
    workers_.submit({next_sequence_++, std::move(file)});
    return first_failure();
}

Expected<void> FileFlusher::finish() {
    workers_.wait_idle();
    return first_failure();
}

void FileFlusher::flush(Waiting& waiting) noexcept {
    auto synced = sync_file(waiting.file.get());
    waiting.file.reset();
    if (!synced) record(waiting.sequence, std::move(synced).error());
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
