#include "launcher/blocking_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

namespace vorlen {
namespace {

// A deadline that only a fault reaches: it turns a hang into a failure.
constexpr auto kFailureDeadline = std::chrono::seconds(30);

// Jobs that each wait until `expected` of them run at the same time. They
// give up at the failure deadline so a faulty pool fails the test instead of
// hanging it.
class Rendezvous {
public:
    explicit Rendezvous(std::size_t expected) : expected_(expected) {}

    std::function<void()> job() {
        return [this] {
            std::unique_lock lock(mutex_);
            ++started_;
            changed_.notify_all();
            if (!changed_.wait_for(lock, kFailureDeadline, [this] { return started_ >= expected_; })) ++gave_up_;
            ++finished_;
            changed_.notify_all();
        };
    }

    // True when all jobs started together; waits for every job to return
    // either way, so nothing refers to this object afterwards.
    bool all_met() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return finished_ == expected_; });
        return gave_up_ == 0;
    }

private:
    const std::size_t expected_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t started_ = 0;
    std::size_t finished_ = 0;
    std::size_t gave_up_ = 0;
};

// Waits until `n` threads of the pool wait for work, so the next jobs find
// them idle rather than still returning from their last job.
bool settle(BlockingPool& pool, std::size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + kFailureDeadline;
    while (pool.idle_threads() != n) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(BlockingPool, JobsNeverWaitWhileTheLimitAllowsAnotherThread) {
    struct Case {
        std::size_t limit;
        std::size_t idle_before;  // threads started by earlier work, now waiting
        std::size_t jobs;         // submitted back to back, all must run at once
    };
    for (const Case& c :
         {Case{4, 0, 4}, Case{2, 1, 2}, Case{4, 1, 2}, Case{4, 1, 4}, Case{4, 2, 3}, Case{4, 3, 4}, Case{4, 4, 4}}) {
        SCOPED_TRACE(testing::Message() << "limit " << c.limit << ", idle " << c.idle_before << ", jobs " << c.jobs);
        BlockingPool pool(c.limit);
        if (c.idle_before > 0) {
            Rendezvous warm_up(c.idle_before);
            for (std::size_t i = 0; i < c.idle_before; ++i) pool.submit(warm_up.job());
            ASSERT_TRUE(warm_up.all_met());
            ASSERT_TRUE(settle(pool, c.idle_before));
        }
        Rendezvous together(c.jobs);
        for (std::size_t i = 0; i < c.jobs; ++i) pool.submit(together.job());
        ASSERT_TRUE(together.all_met()) << "a job waited behind another although a thread could start";
    }
}

TEST(BlockingPool, WorkBeyondTheLimitWaitsForAThreadOfThePool) {
    constexpr std::size_t kLimit = 2;
    constexpr std::size_t kJobs = 12;
    BlockingPool pool(kLimit);
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    std::size_t running = 0;
    std::size_t done = 0;
    std::set<std::thread::id> threads;
    for (std::size_t i = 0; i < kJobs; ++i) {
        pool.submit([&] {
            std::unique_lock lock(mutex);
            threads.insert(std::this_thread::get_id());
            ++running;
            changed.notify_all();
            changed.wait_for(lock, kFailureDeadline, [&] { return released; });
            ++done;
            changed.notify_all();
        });
    }
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, kFailureDeadline, [&] { return running >= kLimit; }));
    released = true;
    changed.notify_all();
    ASSERT_TRUE(changed.wait_for(lock, kFailureDeadline, [&] { return done == kJobs; }));
    EXPECT_EQ(threads.size(), kLimit);
}

TEST(BlockingPool, QueuedWorkStillRunsWhenThePoolIsDestroyed) {
    std::atomic<int> ran = 0;
    {
        BlockingPool pool(1);
        for (int i = 0; i < 5; ++i) pool.submit([&ran] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 5);
}

}  // namespace
}  // namespace vorlen
