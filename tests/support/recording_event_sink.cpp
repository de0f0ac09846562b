/*
 * Keeps every emitted payload under one lock. Install-progress payloads are also parsed into
 * InstallProgress records stamped with the time emit was entered. Readers get copies of both
 * lists.
 */
#include "support/recording_event_sink.h"

#include <nlohmann/json.hpp>

namespace vorlen::testing {

Expected<void> RecordingEventSink::emit(std::string_view event, std::string payload) {
    // The time is taken before waiting for the lock, so it marks when emit was called.
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    if (event == kInstallProgressEvent) {
        // Bad JSON or a missing field throws out of emit before anything is recorded.
        const auto json = nlohmann::json::parse(payload);
        InstallProgress p;
        p.phase = json.at("phase").get<std::string>();
        p.completed = json.at("completed").get<std::uint64_t>();
        p.total = json.at("total").get<std::uint64_t>();
        p.downloaded = json.at("downloaded").get<std::uint64_t>();
        p.reused = json.at("reused").get<std::uint64_t>();
        p.message = json.at("message").get<std::string>();
        progress_.push_back({std::move(p), now});
    }
    payloads_.push_back(std::move(payload));
    return success();
}

std::vector<RecordedProgress> RecordingEventSink::progress() const {
    std::lock_guard lock(mutex_);
    return progress_;
}

std::vector<std::string> RecordingEventSink::payloads() const {
    std::lock_guard lock(mutex_);
    return payloads_;
}

}  // namespace vorlen::testing
