#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shell/main_thread_queue.h"
#include "shell/window_thread.h"

namespace vorlen::shell {
namespace {

// Runs the window thread's loop until `done` holds (or a hang guard passes).
bool run_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

TEST(MainThreadQueue, WorkFromManyThreadsRunsOnTheWindowThreadInEachThreadsOrder) {
    auto queue = MainThreadQueue::create();
    constexpr int kThreads = 4, kEach = 500;
    std::vector<std::vector<int>> seen(kThreads);
    int off_thread = 0;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int n = 0; n < kEach; ++n) {
                queue->post([&, t, n] {
                    if (!on_window_thread()) ++off_thread;
                    seen[t].push_back(n);
                });
            }
        });
    }
    for (auto& poster : posters) poster.join();
    ASSERT_TRUE(run_until([&] {
        for (const auto& s : seen)
            if (s.size() < static_cast<std::size_t>(kEach)) return false;
        return true;
    }));
    EXPECT_EQ(off_thread, 0);
    for (const auto& s : seen) {
        for (int n = 0; n < kEach; ++n) ASSERT_EQ(s[static_cast<std::size_t>(n)], n);
    }
    queue->close();
}

// What was pending when the queue closed never runs, and dropping it may post
// again (a Reply's last copy does) without running either.
TEST(MainThreadQueue, ClosingDropsPendingWorkAndRefusesMore) {
    auto queue = MainThreadQueue::create();
    int ran = 0;
    struct PostsWhenDropped {
        std::shared_ptr<MainThreadQueue> queue;
        int* ran = nullptr;
        ~PostsWhenDropped() {
            queue->post([ran = ran] { ++*ran; });
        }
    };
    auto dropped = std::make_shared<PostsWhenDropped>();
    dropped->queue = queue;
    dropped->ran = &ran;
    queue->post([dropped, &ran] { ++ran; });
    dropped.reset();
    queue->close();
    queue->post([&ran] { ++ran; });
    for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(ran, 0);

    // A new queue on the same context works as before.
    auto next = MainThreadQueue::create();
    bool later = false;
    next->post([&later] { later = true; });
    EXPECT_TRUE(run_until([&] { return later; }));
    next->close();
}

}  // namespace
}  // namespace vorlen::shell
