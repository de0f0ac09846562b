#pragma once

// The threads that run command bodies: blocking work (disk, network, hashing)
// never runs on the window thread. The pool starts threads as work arrives,
// up to a fixed number; further work waits in order. Destroying the pool
// lets queued work finish and joins every thread.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vorlen {

class BlockingPool {
public:
    // `name` is the threads' name as the system shows it (15 bytes at most).
    explicit BlockingPool(std::size_t max_threads, const char* name = "command-body");
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;
    ~BlockingPool();

    // Runs `job` on a pool thread. A job must not throw; the pool catches
    // what escapes anyway so one faulty body cannot end the process.
    void submit(std::function<void()> job);

    // Threads that wait for work right now. Lets a caller (a test) know the
    // pool has settled after a burst of work.
    [[nodiscard]] std::size_t idle_threads();

private:
    void work();

    const std::size_t max_threads_;
    const char* name_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::size_t idle_ = 0;  // threads in wake_.wait, woken or not, that have not taken a job
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace vorlen
