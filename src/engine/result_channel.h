#pragma once

// A channel of capacity 1 from one download worker to the coordinator. The
// worker blocks while its last result has not been taken, which bounds how
// far it can run ahead; the coordinator waits with a deadline so that it can
// keep testing the pause flag and reporting progress.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace vorlen::prefetch {

template <typename T>
class ResultChannel {
public:
    enum class Received { value, timed_out, closed };

    // Waits while the slot is full. False when the receiver has gone, in
    // which case `value` is dropped.
    bool send(T value) {
        std::unique_lock lock(mutex_);
        space_.wait(lock, [&] { return !slot_.has_value() || receiver_closed_; });
        if (receiver_closed_) return false;
        slot_.emplace(std::move(value));
        ready_.notify_one();
        return true;
    }

    // The sender will send nothing more; a waiting receiver sees `closed`
    // once the slot is empty.
    void close_sender() {
        std::lock_guard lock(mutex_);
        sender_closed_ = true;
        ready_.notify_one();
    }

    // Nothing more will be received; a blocked sender returns false.
    void close_receiver() {
        std::lock_guard lock(mutex_);
        receiver_closed_ = true;
        slot_.reset();
        space_.notify_one();
    }

    Received receive_until(std::chrono::steady_clock::time_point deadline, std::optional<T>& out) {
        std::unique_lock lock(mutex_);
        if (!ready_.wait_until(lock, deadline, [&] { return slot_.has_value() || sender_closed_; }))
            return Received::timed_out;
        if (!slot_.has_value()) return Received::closed;
        out = std::move(slot_);
        slot_.reset();
        space_.notify_one();
        return Received::value;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable space_;
    std::optional<T> slot_;
    bool sender_closed_ = false;
    bool receiver_closed_ = false;
};

}  // namespace vorlen::prefetch
