#pragma once

// Removes many entries at once. Removing a file can wait on the disk (a
// filesystem mounted with online discard trims every freed extent before
// unlink returns; a network filesystem answers each call in turn), so files
// are unlinked on a few threads and those waits overlap. Folders are walked
// on the calling thread; like remove_tree_at, nothing is followed through a
// link: a link is removed as itself.

#include <mutex>
#include <optional>
#include <string>

#include "common/expected.h"
#include "platform/bounded_workers.h"
#include "platform/folder_entries.h"

namespace vorlen::platform {

class TreeRemover {
public:
    // `threads` removing threads (when none can be started, each removal
    // runs on the calling thread).
    explicit TreeRemover(unsigned threads);
    TreeRemover(const TreeRemover&) = delete;
    TreeRemover& operator=(const TreeRemover&) = delete;
    ~TreeRemover() { (void)finish(); }

    // Removes `entry` of the open folder `dir_fd`, with everything below it
    // when it is a folder. Its kind is taken as listed; an entry that has
    // changed kind since is removed as what it is now. `dir_fd` must stay
    // open until finish(). A missing entry is no failure.
    void remove_at(int dir_fd, const FolderEntry& entry);
    // Waits for every removal handed over; the first failure, if any.
    Expected<void> finish();

private:
    struct Job {
        int dir_fd;
        std::string name;
    };
    void remove_folder(int dir_fd, const std::string& name);
    void unlink_file(Job& job) noexcept;
    void record(Error error);

    std::mutex failure_mutex_;
    std::optional<Error> failure_;
    // Last, so its threads end before the members they use go away.
    BoundedWorkers<Job> workers_;
};

}  // namespace vorlen::platform
