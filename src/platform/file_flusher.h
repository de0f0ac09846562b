#pragma once

// Flushes written files to stable storage on a few background threads, so
// the thread that writes the next file does not wait for the disk. Each
// file's write-back is started as it is handed over; finish() returns once
// every file handed over is on disk.
//
// Two ways to get there, chosen by the caller for the files it will write:
// - each file flushed on its own (fsync), best for a few large files: only
//   their bytes are written and the flushes overlap with the work;
// - the whole filesystem flushed once at the end (syncfs), best for
//   thousands of small files: a flush per file would cost a synchronous
//   metadata write and a disk cache flush each, which dominates such an
//   install, while one flush writes each metadata block once. It also
//   writes whatever else is waiting on that filesystem.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>

#include "common/expected.h"
#include "platform/bounded_workers.h"
#include "platform/unique_fd.h"

namespace vorlen::platform {

enum class FlushWay { each_file, whole_filesystem };

class FileFlusher {
public:
    // `threads` flushing threads (none when threads cannot be started: each
    // file is then handled by submit itself); at most `max_waiting` files
    // wait for a thread, so open descriptors stay bounded. With
    // `whole_filesystem`, `folder` is a folder on the filesystem of every
    // file handed over, opened now so that finish() also sees write-back
    // failures of files closed before it runs.
    FileFlusher(unsigned threads, std::size_t max_waiting, FlushWay way = FlushWay::each_file,
                const std::filesystem::path& folder = {});
    // The same with that folder already open (or the failure to open it),
    // for a caller that reaches it from a descriptor.
    FileFlusher(unsigned threads, std::size_t max_waiting, FlushWay way, Expected<UniqueFd> folder);
    FileFlusher(const FileFlusher&) = delete;
    FileFlusher& operator=(const FileFlusher&) = delete;
    // Files still waiting are closed unflushed; a flush under way ends first.
    ~FileFlusher() = default;

    // Hands the file over, waiting while too many wait. Returns the failure
    // of an earlier file, if one failed, so the caller can stop early.
    Expected<void> submit(UniqueFd file);
    // Waits until every file handed over is flushed and closed. Returns the
    // failure of the earliest file handed over that failed, else that of
    // the filesystem's flush.
    Expected<void> finish();

private:
    struct Waiting {
        std::uint64_t sequence;
        UniqueFd file;
    };
    void flush(Waiting& waiting) noexcept;
    void record(std::uint64_t sequence, Error error);
    Expected<void> first_failure() const;

    const FlushWay way_;
    UniqueFd folder_;
    std::atomic<std::uint64_t> next_sequence_{0};
    mutable std::mutex failure_mutex_;
    std::optional<std::pair<std::uint64_t, Error>> failure_;
    // Last, so its threads end before the members they use go away.
    BoundedWorkers<Waiting> workers_;
};

}  // namespace vorlen::platform
