#include "platform/tree_remover.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/folder_entries.h"
#include "platform/remove_tree.h"
#include "platform/unique_fd.h"

namespace vorlen::platform {
namespace {

// Enough queued names to keep every thread busy, few enough to stay small.
constexpr std::size_t kMaxWaitingPerThread = 64;

}  // namespace

TreeRemover::TreeRemover(unsigned threads)
    : workers_(threads, threads * kMaxWaitingPerThread, [this](Job& job) { unlink_file(job); }) {}

void TreeRemover::remove_at(int dir_fd, const FolderEntry& entry) {
    if (entry.folder)
        remove_folder(dir_fd, entry.name);
    else
        workers_.submit({dir_fd, entry.name});
}

Expected<void> TreeRemover::finish() {
    workers_.wait_idle();
    std::lock_guard lock(failure_mutex_);
    if (failure_) return *failure_;
    return success();
}

void TreeRemover::remove_folder(int dir_fd, const std::string& name) {
    UniqueFd child(::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!child) {
        // Gone, or no longer a folder (swapped for a link, say): removed as
        // whatever it is now.
        if (auto removed = remove_tree_at(dir_fd, name); !removed) record(std::move(removed).error());
        return;
    }
    auto entries = list_folder_entries(child.get());
    if (!entries) {
        record(std::move(entries).error());
        return;
    }
    for (const FolderEntry& entry : *entries) remove_at(child.get(), entry);
    // The folder's files must be gone before the folder, and its descriptor
    // open while they go.
    workers_.wait_idle();
    child.reset();
    if (::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) record(Error::from_errno());
}

void TreeRemover::unlink_file(Job& job) noexcept {
    if (::unlinkat(job.dir_fd, job.name.c_str(), 0) == 0 || errno == ENOENT) return;
    // Became a folder since it was listed: removed the careful way.
    if (errno == EISDIR || errno == EPERM) {
        if (auto removed = remove_tree_at(job.dir_fd, job.name); !removed) record(std::move(removed).error());
        return;
    }
    record(Error::from_errno());
}

void TreeRemover::record(Error error) {
    std::lock_guard lock(failure_mutex_);
    if (!failure_) failure_.emplace(std::move(error));
}

}  // namespace vorlen::platform
