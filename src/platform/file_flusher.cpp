#include "platform/file_flusher.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "platform/file_sync.h"

namespace vorlen::platform {
namespace {

// Sequence of a failure that belongs to no file handed over: after all of them.
constexpr std::uint64_t kAfterEveryFile = std::numeric_limits<std::uint64_t>::max();

// Queues the file's dirty pages for writing now, without waiting, so the
// disk is busy while the next file is written and the later flush finds
// little left to do.
int start_write_back(int fd) {
    int rc;
    do rc = ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    while (rc != 0 && errno == EINTR);
    return rc;
}

// The folder whose filesystem a whole-filesystem flush writes back; none
// is needed otherwise.
Expected<UniqueFd> open_folder_for(FlushWay way, const std::filesystem::path& folder) {
    if (way != FlushWay::whole_filesystem) return UniqueFd();
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return Error::from_errno();
    return fd;
}

}  // namespace

FileFlusher::FileFlusher(unsigned threads, std::size_t max_waiting, FlushWay way, const std::filesystem::path& folder)
    : FileFlusher(threads, max_waiting, way, open_folder_for(way, folder)) {}

FileFlusher::FileFlusher(unsigned threads, std::size_t max_waiting, FlushWay way, Expected<UniqueFd> folder)
    : way_(way), workers_(threads, max_waiting, [this](Waiting& waiting) { flush(waiting); }) {
    if (way_ != FlushWay::whole_filesystem) return;
    if (!folder) {
        record(kAfterEveryFile, std::move(folder).error());
        return;
    }
    folder_ = std::move(folder).value();
}

Expected<void> FileFlusher::submit(UniqueFd file) {
    // Only a hint here: a failure shows in the flush.
    if (way_ == FlushWay::each_file) (void)start_write_back(file.get());
    workers_.submit({next_sequence_++, std::move(file)});
    return first_failure();
}

Expected<void> FileFlusher::finish() {
    workers_.wait_idle();
    VORLEN_TRY(first_failure());
    if (way_ != FlushWay::whole_filesystem) return success();
    // Writes back what is still dirty on the filesystem, then flushes the
    // disk's cache; reports any write-back failure since the folder was opened.
    if (::syncfs(folder_.get()) != 0) {
        record(kAfterEveryFile, Error::from_errno());
        return first_failure();
    }
    return success();
}

void FileFlusher::flush(Waiting& waiting) noexcept {
    if (way_ == FlushWay::each_file) {
        auto synced = sync_file(waiting.file.get());
        if (!synced) record(waiting.sequence, std::move(synced).error());
    } else if (start_write_back(waiting.file.get()) != 0) {
        // finish() waits for the write-back this starts.
        record(waiting.sequence, Error::from_errno());
    }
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
