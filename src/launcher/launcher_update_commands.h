#pragma once

// The bodies of the launcher's self-update commands. Their failures are the
// texts the page shows; neither writes the error journal.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/event_sink.h"
#include "common/expected.h"
#include "launcher/app_state.h"

namespace vorlen {

inline constexpr std::string_view kLauncherUpdateProgressEvent = "launcher-update-progress";

// {"downloaded":…,"installing":…,"total":…} in that key order.
std::string launcher_update_progress_json(std::uint64_t downloaded, bool installing,
                                          std::optional<std::uint64_t> total);

struct LauncherUpdateHost {
    std::string current_version = "0.1.8";
    std::string target;  // the build's platform key
    std::chrono::milliseconds check_time_limit{30'000};
    std::chrono::milliseconds install_time_limit{120'000};
    std::optional<std::filesystem::path> extra_ca_file{};
    std::filesystem::path staging_parent;  // where the private folder is made
    std::filesystem::path launcher_executable;  // what the update replaces
    // Starts the staged build in its apply mode; the default starts it
    // detached with "--apply-update <launcher_executable>".
    std::function<Expected<void>(const std::filesystem::path& staged, const std::filesystem::path& target)>
        start_installer{};
};

// The newer version's text, or nothing.
Expected<std::optional<std::string>> check_launcher_update(const AppState& state, const LauncherUpdateHost& host);

// Nothing when no update is offered any more; success when the installer
// was started (the caller then ends the launcher with status 0).
Expected<bool> install_launcher_update(const AppState& state, std::string_view version, EventSink& events,
                                       const LauncherUpdateHost& host);

}  // namespace vorlen
