#pragma once

// A few threads that take jobs from a bounded queue. submit waits while the
// queue is full, so what waiting jobs hold (open files, say) stays bounded.
// When no thread could be started, submit does the job itself.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace vorlen::platform {

template <class Job>
class BoundedWorkers {
public:
    // `work` runs on a worker thread (or inside submit) and must not throw.
    using Work = std::function<void(Job&)>;

    BoundedWorkers(unsigned threads, std::size_t max_waiting, Work work)
        : max_waiting_(max_waiting), work_(std::move(work)) {
        for (unsigned i = 0; i < threads; ++i) {
            try {
                threads_.emplace_back([this] { run(); });
            } catch (const std::system_error&) {
                break;  // fewer threads, or none
            }
        }
    }
    BoundedWorkers(const BoundedWorkers&) = delete;
    BoundedWorkers& operator=(const BoundedWorkers&) = delete;

    // Jobs still waiting are dropped unrun; a job under way ends first.
    ~BoundedWorkers() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            waiting_.clear();
        }
        work_ready_.notify_all();
        for (auto& thread : threads_) thread.join();
    }

    void submit(Job job) {
        if (threads_.empty()) {
            work_(job);
            return;
        }
        std::unique_lock lock(mutex_);
        progress_.wait(lock, [&] { return waiting_.size() < max_waiting_; });
        waiting_.push_back(std::move(job));
        lock.unlock();
        work_ready_.notify_one();
    }

    // The same, but only when the queue has room: false, with `job`
    // untouched, when it is full.
    bool try_submit(Job& job) {
        if (threads_.empty()) {
            work_(job);
            return true;
        }
        std::unique_lock lock(mutex_);
        if (waiting_.size() >= max_waiting_) return false;
        waiting_.push_back(std::move(job));
        lock.unlock();
        work_ready_.notify_one();
        return true;
    }

    // Waits until every job handed over has run.
    void wait_idle() {
        std::unique_lock lock(mutex_);
        progress_.wait(lock, [&] { return idle(); });
    }

    // The same, for at most `timeout`; true when every job has run.
    bool wait_idle_for(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return progress_.wait_for(lock, timeout, [&] { return idle(); });
    }

private:
    bool idle() const { return waiting_.empty() && busy_ == 0; }

    void run() noexcept {
        std::unique_lock lock(mutex_);
        for (;;) {
            work_ready_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
            if (stopping_) return;
            Job job = std::move(waiting_.front());
            waiting_.pop_front();
            ++busy_;
            lock.unlock();
            progress_.notify_all();
            work_(job);
            lock.lock();
            --busy_;
            progress_.notify_all();
        }
    }

    const std::size_t max_waiting_;
    const Work work_;
    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable progress_;
    std::deque<Job> waiting_;
    std::size_t busy_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace vorlen::platform
