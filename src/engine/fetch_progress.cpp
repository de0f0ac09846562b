#include "engine/fetch_progress.h"

#include <algorithm>

namespace vorlen {

void FetchProgress::begin_download(const Chunk& chunk) {
    const KeptChunk kept = kept_of(chunk);
    std::lock_guard lock(mutex_);
    current_ = Download{&chunk, downloaded_.load(), kept};
}

void FetchProgress::obtained(const Chunk& chunk) {
    const KeptChunk kept = kept_of(chunk);
    std::lock_guard lock(mutex_);
    obtained_ += chunk.size - std::min(chunk.size, kept.bytes);
    current_.reset();
}

FetchProgress::Snapshot FetchProgress::snapshot() const {
    std::lock_guard lock(mutex_);
    Snapshot snapshot{downloaded_.load(), obtained_};
    if (current_) {
        // A download that goes on by range adds its bytes to those kept.
        // Bytes of failed attempts count no further than the whole
        // transfer, so the share never passes the chunk and never shrinks.
        const std::uint64_t received = snapshot.downloaded - current_->start;
        const std::uint64_t share = share_of_chunk(*current_->chunk, current_->kept.download_bytes + received);
        snapshot.obtained += share - std::min(share, current_->kept.bytes);
    }
    return snapshot;
}

}  // namespace vorlen
