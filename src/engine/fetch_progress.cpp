#include "engine/fetch_progress.h"

#include <algorithm>

namespace vorlen {

void FetchProgress::begin_download(const Chunk& chunk) {
    if (counted_already(chunk)) return;
    std::lock_guard lock(mutex_);
    current_ = Download{downloaded_.load(), chunk.download_size, chunk.size};
}

void FetchProgress::obtained(const Chunk& chunk) {
    std::lock_guard lock(mutex_);
    if (!counted_already(chunk)) obtained_ += chunk.size;
    current_.reset();
}

FetchProgress::Snapshot FetchProgress::snapshot() const {
    std::lock_guard lock(mutex_);
    Snapshot snapshot{downloaded_.load(), obtained_};
    if (current_ && current_->download_size > 0) {
        // Bytes of failed attempts count no further than the whole transfer,
        // so the share never passes the chunk and never shrinks.
        const std::uint64_t received = std::min(snapshot.downloaded - current_->start, current_->download_size);
        // A validated chunk is at most 2 MiB either way: the product fits.
        snapshot.obtained += received * current_->size / current_->download_size;
    }
    return snapshot;
}

}  // namespace vorlen
