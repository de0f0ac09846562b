#pragma once

// What one fetcher of chunks (a download worker, or the coordinator when it
// downloads a chunk itself) has done so far, read by the coordinator's
// progress reports while the fetcher goes on. A chunk counts by its
// uncompressed size: in proportion to its transferred bytes while it
// downloads, whole once its verified bytes are at hand.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "engine/release_records.h"

namespace vorlen {

class FetchProgress {
public:
    // Chunks the job counts as obtained from its start (those kept in the
    // chunk store by an earlier run) are never counted here again.
    explicit FetchProgress(const std::unordered_set<std::string_view>* counted_already = nullptr)
        : counted_already_(counted_already) {}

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
        std::uint64_t start = 0;  // the byte counter when it began
        std::uint64_t download_size = 0;
        std::uint64_t size = 0;
    };

    [[nodiscard]] bool counted_already(const Chunk& chunk) const {
        return counted_already_ != nullptr && counted_already_->contains(chunk.sha256);
    }

    const std::unordered_set<std::string_view>* counted_already_;
    std::atomic<std::uint64_t> downloaded_{0};
    mutable std::mutex mutex_;  // taken once per chunk by the fetcher, never per received piece
    std::uint64_t obtained_ = 0;
    std::optional<Download> current_;
};

}  // namespace vorlen
