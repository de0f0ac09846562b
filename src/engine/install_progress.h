#pragma once

// The "install-progress" event: what the install job and the game-folder
// change tell the page while they work.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/event_sink.h"
#include "common/expected.h"

namespace vorlen {

inline constexpr std::string_view kInstallProgressEvent = "install-progress";

inline constexpr std::string_view kPhaseChecking = "checking";
inline constexpr std::string_view kPhaseInstalling = "installing";
inline constexpr std::string_view kPhaseComplete = "complete";
inline constexpr std::string_view kPhaseMoving = "moving";

inline constexpr std::string_view kCheckingMessage = "Checking the signed release\u2026";
inline constexpr std::string_view kCompleteMessage = "Verified and ready to play.";
inline constexpr std::string_view kMovingMessage = "Copying game files";
// Followed by the game file's path as the manifest writes it.
inline constexpr std::string_view kPreparingPrefix = "Preparing ";

struct InstallProgress {
    std::string phase;
    std::uint64_t completed = 0;   // bytes written to staged files, or copied
    std::uint64_t total = 0;       // bytes to do in this phase
    std::uint64_t downloaded = 0;  // bytes received from the network in this job
    std::uint64_t reused = 0;      // bytes taken from local copies in this job
    std::string message;
};

// The payload sent before the release is fetched.
InstallProgress checking_progress();

// One compact JSON object with the six keys in declared order.
std::string serialize_install_progress(const InstallProgress& progress);

// Sends the event to every page; the sink's error is returned.
Expected<void> emit_install_progress(EventSink& sink, InstallProgress progress);

// Progress is advisory: a failed emission never changes the work.
void emit_progress_quietly(EventSink& sink, InstallProgress progress);

}  // namespace vorlen
