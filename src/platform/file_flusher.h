#pragma once

// Makes many written files durable at the cost of one flush. Each file's
// write-back is started on a few background threads as it is handed over, so
// the disk works while the next file is written; finish() then flushes the
// filesystem that holds them once (syncfs). A flush per file would cost a
// synchronous metadata write and a disk cache flush for every file, which
// dominates an install of many small files.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>

#include "common/expected.h"
#include "platform/bounded_workers.h"
#include "platform/unique_fd.h"

namespace vorlen::platform {

class FileFlusher {
public:
    // `folder`: a folder on the filesystem of every file handed over, opened
    // now so that finish() also sees write-back failures of files closed
    // before it runs. `threads` threads start write-back (none when threads
    // cannot be started: submit then does it itself); at most `max_waiting`
    // files wait for a thread, so open descriptors stay bounded.
    FileFlusher(const std::filesystem::path& folder, unsigned threads, std::size_t max_waiting);
    FileFlusher(const FileFlusher&) = delete;
    FileFlusher& operator=(const FileFlusher&) = delete;
    // Files still waiting are closed as they are; a hand-over under way ends first.
    ~FileFlusher() = default;

    // Hands the file over, waiting while too many wait. Returns the failure
    // of an earlier file, if one failed, so the caller can stop early.
    Expected<void> submit(UniqueFd file);
    // Waits until every file handed over is closed, then until everything
    // written to the folder's filesystem is on disk. Returns the failure of
    // the earliest file handed over that failed, else the flush's failure.
    Expected<void> finish();

private:
    struct Waiting {
        std::uint64_t sequence;
        UniqueFd file;
    };
    void start_write_back(Waiting& waiting) noexcept;
    void record(std::uint64_t sequence, Error error);
    Expected<void> first_failure() const;

    UniqueFd folder_;
    std::atomic<std::uint64_t> next_sequence_{0};
    mutable std::mutex failure_mutex_;
    std::optional<std::pair<std::uint64_t, Error>> failure_;
    // Last, so its threads end before the members they use go away.
    BoundedWorkers<Waiting> workers_;
};

}  // namespace vorlen::platform
