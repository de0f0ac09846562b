#pragma once

// What one fetcher of chunks (a download worker, or the coordinator when it
// downloads a chunk itself) has done so far, read by the coordinator's
// progress reports while the fetcher goes on. A chunk counts by its
// uncompressed size: in proportion to its transferred bytes while it
// downloads, whole once its verified bytes are at hand. What an earlier run
// kept of a chunk (see kept_chunks.h) the job counts from its start, so it
// is never counted here again: only the rest of the chunk is.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "engine/kept_chunks.h"
#include "engine/release_records.h"

namespace vorlen {

class FetchProgress {
public:
    // `kept` outlives this record.
    explicit FetchProgress(const KeptChunks* kept = nullptr) : kept_(kept) {}

    // The counter the download adds every received body byte to.
    std::atomic<std::uint64_t>& downloaded() { return downloaded_; }

    // Before the first attempt at the chunk's download.
    void begin_download(const Chunk& chunk);
    // The chunk's verified bytes are at hand, downloaded or read locally.
    void obtained(const Chunk& chunk);

    struct Snapshot {
        std::uint64_t downloaded = 0;  // body bytes received
        std::uint64_t obtained = 0;    // chunk bytes obtained, the one under way in part
    };
    [[nodiscard]] Snapshot snapshot() const;

private:
    struct Download {
        const Chunk* chunk = nullptr;
        std::uint64_t start = 0;  // the byte counter when it began
        KeptChunk kept;           // of the chunk, by an earlier run
    };

    [[nodiscard]] KeptChunk kept_of(const Chunk& chunk) const {
        return kept_ == nullptr ? KeptChunk{} : kept_->of(chunk);
    }

    const KeptChunks* kept_;
    std::atomic<std::uint64_t> downloaded_{0};
    mutable std::mutex mutex_;  // taken once per chunk by the fetcher, never per received piece
    std::uint64_t obtained_ = 0;
    std::optional<Download> current_;
};

}  // namespace vorlen
