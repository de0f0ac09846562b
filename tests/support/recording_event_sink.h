#pragma once

// An EventSink that keeps every "install-progress" payload, read back as
// records, with the time it arrived.

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "common/event_sink.h"
#include "engine/install_progress.h"

namespace vorlen::testing {

struct RecordedProgress {
    InstallProgress progress;
    std::chrono::steady_clock::time_point time;
};

class RecordingEventSink final : public EventSink {
public:
    Expected<void> emit(std::string_view event, std::string payload) override;

    [[nodiscard]] std::vector<RecordedProgress> progress() const;
    // The payloads exactly as they were emitted.
    [[nodiscard]] std::vector<std::string> payloads() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> payloads_;
    std::vector<RecordedProgress> progress_;
};

}  // namespace vorlen::testing
