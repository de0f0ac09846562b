#include "launcher/blocking_pool.h"

#include <pthread.h>

namespace vorlen {

BlockingPool::BlockingPool(std::size_t max_threads, const char* name)
    : max_threads_(max_threads == 0 ? 1 : max_threads), name_(name) {}

BlockingPool::~BlockingPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
}

void BlockingPool::submit(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
    // Each waiting thread takes one queued job when it wakes; jobs beyond
    // those would wait for a busy thread, so they get a thread of their own
    // while the limit allows. A woken thread counts as waiting until it has
    // taken its job, so two jobs that arrive before it wakes are not both
    // left to it.
    if (queue_.size() > idle_ && threads_.size() < max_threads_) {
        threads_.emplace_back([this] { work(); });
        pthread_setname_np(threads_.back().native_handle(), name_);
    } else {
        wake_.notify_one();
    }
}

std::size_t BlockingPool::idle_threads() {
    std::lock_guard lock(mutex_);
    return idle_;
}

void BlockingPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        --idle_;
        if (queue_.empty()) return;  // stopping, and nothing left to do
        auto job = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        try {
            job();
        } catch (...) {
            // Jobs answer their own faults; nothing more can be done here.
        }
        job = nullptr;  // its captures (replies, guards) go before the next wait
        lock.lock();
    }
}

}  // namespace vorlen
