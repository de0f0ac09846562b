#pragma once

// Flushes written files to stable storage on a few background threads, so
// the thread that writes the next file does not wait for the disk. Each
// file's write-back is started as it is handed over; finish() waits until
// every file handed over is on disk.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "common/expected.h"
#include "platform/bounded_workers.h"
#include "platform/unique_fd.h"

namespace vorlen::platform {

class FileFlusher {
public:
    // `threads` flushing threads (none when threads cannot be started: each
    // file is then flushed by submit itself); at most `max_waiting` files
    // wait for a thread, so open descriptors stay bounded.
    FileFlusher(unsigned threads, std::size_t max_waiting);
    FileFlusher(const FileFlusher&) = delete;
    FileFlusher& operator=(const FileFlusher&) = delete;
    // Files still waiting are closed unflushed; a flush under way ends first.
    ~FileFlusher() = default;

    // Hands the file over, waiting while too many wait. Returns the failure
    // of an earlier file, if one failed, so the caller can stop early.
    Expected<void> submit(UniqueFd file);
    // Waits until every file handed over is flushed and closed. Returns the
    // failure of the earliest file handed over that failed.
    Expected<void> finish();

private:
    struct Waiting {
        std::uint64_t sequence;
        UniqueFd file;
    };
    void flush(Waiting& waiting) noexcept;
    void record(std::uint64_t sequence, Error error);
    Expected<void> first_failure() const;

    std::atomic<std::uint64_t> next_sequence_{0};
    mutable std::mutex failure_mutex_;
    std::optional<std::pair<std::uint64_t, Error>> failure_;
    // Last, so its threads end before the members they use go away.
    BoundedWorkers<Waiting> workers_;
};

}  // namespace vorlen::platform
