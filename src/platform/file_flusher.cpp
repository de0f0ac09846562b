#include "platform/file_flusher.h"

#include <fcntl.h>

#include <system_error>

#include "platform/file_sync.h"

namespace vorlen::platform {
namespace {

// Queues the file's dirty pages for writing now, without waiting, so the
// disk is busy while the next file is written and the later fsync finds
// little left to do. Only a hint: its failure changes nothing.
void start_write_back(int fd) { (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }

}  // namespace

FileFlusher::FileFlusher(unsigned threads, std::size_t max_waiting) : max_waiting_(max_waiting) {
    for (unsigned i = 0; i < threads; ++i) {
        try {
            threads_.emplace_back([this] { run(); });
        } catch (const std::system_error&) {
            break;  // fewer threads, or none: submit then flushes inline
        }
    }
}

FileFlusher::~FileFlusher() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        waiting_.clear();
    }
    work_ready_.notify_all();
    for (auto& thread : threads_) thread.join();
}

Expected<void> FileFlusher::submit(UniqueFd file) {
    start_write_back(file.get());
    std::unique_lock lock(mutex_);
    const std::uint64_t sequence = next_sequence_++;
    if (threads_.empty()) {
        lock.unlock();
        auto synced = sync_file(file.get());
        file.reset();
        if (!synced) record(sequence, std::move(synced).error());
        return first_failure();
    }
    progress_.wait(lock, [&] { return waiting_.size() < max_waiting_; });
    waiting_.push_back({sequence, std::move(file)});
    lock.unlock();
    work_ready_.notify_one();
    return first_failure();
}

Expected<void> FileFlusher::finish() {
    {
        std::unique_lock lock(mutex_);
        progress_.wait(lock, [&] { return waiting_.empty() && busy_ == 0; });
    }
    return first_failure();
}

void FileFlusher::run() noexcept {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_ready_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
        if (stopping_) return;
        Waiting next = std::move(waiting_.front());
        waiting_.pop_front();
        ++busy_;
        lock.unlock();
        progress_.notify_all();
        auto synced = sync_file(next.file.get());
        next.file.reset();
        if (!synced) record(next.sequence, std::move(synced).error());
        lock.lock();
        --busy_;
        progress_.notify_all();
    }
}

void FileFlusher::record(std::uint64_t sequence, Error error) {
    std::lock_guard lock(mutex_);
    if (!failure_ || sequence < failure_->first) failure_.emplace(sequence, std::move(error));
}

Expected<void> FileFlusher::first_failure() const {
    std::lock_guard lock(mutex_);
    if (failure_) return failure_->second;
    return success();
}

}  // namespace vorlen::platform
