#pragma once

// Flushes written files to stable storage on a few background threads, so
// the thread that writes the next file does not wait for the disk. Each
// file's write-back is started as it is handed over; finish() waits until
// every file handed over is on disk.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/expected.h"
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
    ~FileFlusher();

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
    void run() noexcept;
    void record(std::uint64_t sequence, Error error);
    Expected<void> first_failure() const;

    std::size_t max_waiting_;
    mutable std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable progress_;
    std::deque<Waiting> waiting_;
    std::size_t busy_ = 0;
    std::uint64_t next_sequence_ = 0;
    std::optional<std::pair<std::uint64_t, Error>> failure_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace vorlen::platform
