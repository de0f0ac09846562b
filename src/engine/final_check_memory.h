#pragma once

// What the final check of an install job had found intact when the job
// ended before switching (a pause, most often): the bytes of the linked
// files it had hashed. The next run of the same job links the same files
// and hashes them again, as anything may have written to them meanwhile;
// this lets its progress figure hold what the page was already shown as
// done instead of taking it back until its own check gets there. Shared by
// the copies of an engine context, as the pause flag is: jobs run one at a
// time, but each on a thread of its own.

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

namespace vorlen {

class FinalCheckMemory {
public:
    // `job` names the job: the game root, the release and the installed
    // files its linked files come from.
    void keep(std::string job, std::uint64_t found) {
        std::lock_guard lock(mutex_);
        job_ = std::move(job);
        found_ = found;
    }

    // What was kept for `job`; 0 for any other.
    [[nodiscard]] std::uint64_t recall(const std::string& job) const {
        std::lock_guard lock(mutex_);
        return job == job_ ? found_ : 0;
    }

private:
    mutable std::mutex mutex_;
    std::string job_;
    std::uint64_t found_ = 0;
};

}  // namespace vorlen
