#pragma once

// Work spread over a few threads that take their items from a shared
// counter, so that fewer threads than asked for (a system with none to
// spare) only make it slower, never wrong.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

namespace vorlen::platform {

// Runs `work` on this thread and on up to `limit - 1` more, never more
// threads than cores or `items`, and returns once every run has ended.
template <class Work>
void run_on_threads(std::size_t limit, std::size_t items, Work& work) {
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t helpers = std::min({cores, limit, std::max<std::size_t>(items, 1)}) - 1;
    std::vector<std::jthread> threads;  // joined when the function returns
    for (std::size_t i = 0; i < helpers; ++i) {
        try {
            threads.emplace_back(std::ref(work));
        } catch (const std::system_error&) {
            break;  // fewer threads; this one always works
        }
    }
    work();
}

}  // namespace vorlen::platform
