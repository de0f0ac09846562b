#pragma once

// Game files whose every chunk lies in a file of an installed version are
// copied inside the kernel from those files, on a few threads, instead of
// being read, hashed and written again chunk by chunk. A file that is one
// installed file whole, with the same mode, is not even copied: it gets a
// second name for the installed file's bytes (a hard link), which costs no
// writing at all. A copy is hashed whole against the file's signed digest,
// so it holds the verified bytes exactly as an assembled file would; one
// that does not match is removed and reported, and the caller assembles
// that file the usual way. A linked file is reported as linked instead:
// any program writing into the installed file changes it too until the new
// version is in place, so the caller hashes it after everything else.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "engine/chunk_transfer.h"
#include "engine/root_folder.h"
#include "platform/bounded_workers.h"
#include "platform/file_flusher.h"
#include "platform/unique_fd.h"

namespace vorlen::prefetch {

struct CopyJob {
    std::size_t file_index = 0;      // in the manifest's files
    std::filesystem::path target;    // the new file; its folder exists, the file does not
    bool executable = false;         // the new file's mode
    std::uint64_t size = 0;          // the file's length
    std::vector<LocalChunk> pieces;  // the file's chunks, in order, where they lie
    std::string sha256;              // the file's digest
};

class InstalledFileCopier {
public:
    // A verified copy goes to `flusher`; the installed files are opened and
    // the new files made beneath `root`, the job's descriptor of the game
    // root, never through a link. With no threads, submit copies inline.
    InstalledFileCopier(unsigned threads, std::size_t max_waiting, platform::FileFlusher& flusher,
                        const RootFolder& root);
    InstalledFileCopier(const InstalledFileCopier&) = delete;
    InstalledFileCopier& operator=(const InstalledFileCopier&) = delete;
    // Waiting jobs are dropped; a copy under way stops at its next piece.
    ~InstalledFileCopier();

    // Waits while too many jobs wait.
    void submit(CopyJob job);
    // Hands the job over only when that needs no waiting; false (the job
    // untouched) otherwise.
    bool try_submit(CopyJob& job);
    // Waits up to `timeout` for every job to end; true when all have.
    bool wait_for(std::chrono::milliseconds timeout);
    // The files whose copy failed or did not match, in manifest order.
    // Call once wait_for has returned true.
    std::vector<std::size_t> failed_files();
    // Bytes of the files copied and verified so far.
    [[nodiscard]] std::uint64_t copied_bytes() const { return copied_bytes_.load(); }
    // Bytes of the files linked so far, not yet hashed.
    [[nodiscard]] std::uint64_t linked_bytes() const { return linked_bytes_.load(); }
    // The files that are second names of installed files, not yet hashed;
    // in no particular order. Call once wait_for has returned true.
    std::vector<std::size_t> linked_files();

private:
    void copy_or_report(CopyJob& job) noexcept;
    bool copy(CopyJob& job);
    bool link_whole_file(const CopyJob& job);

    platform::FileFlusher& flusher_;
    const RootFolder& root_;
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint64_t> copied_bytes_{0};
    std::atomic<std::uint64_t> linked_bytes_{0};
    std::mutex failed_mutex_;
    std::vector<std::size_t> failed_;
    std::mutex linked_mutex_;
    std::vector<std::size_t> linked_;
    // Last, so its threads end before the members they use go away.
    platform::BoundedWorkers<CopyJob> workers_;
};

}  // namespace vorlen::prefetch
