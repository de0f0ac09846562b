#pragma once

// The bodies of the launcher's self-update commands. Their failures are the
// texts the page shows; neither writes the error journal.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/event_sink.h"
#include "common/expected.h"
#include "engine/operation.h"
#include "launcher/app_state.h"
#include "launcher/updater_plugin.h"

namespace vorlen {

inline constexpr std::string_view kLauncherUpdateProgressEvent = "launcher-update-progress";

// {"downloaded":…,"installing":…,"total":…} in that key order.
std::string launcher_update_progress_json(std::uint64_t downloaded, bool installing,
                                          std::optional<std::uint64_t> total);

// `updater` is the registered plugin; null in a build without a launcher
// update feed, where both commands answer that updates are not configured.
//
// Holds the launcher-update-check flag and gives it back when it goes.
class UpdateCheckFlag {
public:
    // "Another launcher update check is already running." while it is held.
    static Expected<UpdateCheckFlag> take(const AppState& state);
    UpdateCheckFlag(UpdateCheckFlag&& other) noexcept : flag_(std::move(other.flag_)) {}
    UpdateCheckFlag(const UpdateCheckFlag&) = delete;
    UpdateCheckFlag& operator=(const UpdateCheckFlag&) = delete;
    UpdateCheckFlag& operator=(UpdateCheckFlag&&) = delete;
    ~UpdateCheckFlag();

private:
    explicit UpdateCheckFlag(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
    std::shared_ptr<std::atomic<bool>> flag_;
};

// The newer version's text, or nothing.
Expected<std::optional<std::string>> check_launcher_update(const AppState& state, const UpdaterPlugin* updater);
// The same while the caller holds the flag.
Expected<std::optional<std::string>> check_launcher_update_holding(const AppState& state,
                                                                    const UpdaterPlugin* updater);

// Nothing when no update is offered any more; success when the installer
// was started (the caller then ends the launcher with status 0).
Expected<bool> install_launcher_update(const AppState& state, std::string_view version, EventSink& events,
                                       const UpdaterPlugin* updater);
// The same once the operation is taken and the context copied.
Expected<bool> install_guarded_launcher_update(OperationGuard guard, EngineContext context, std::string_view version,
                                               EventSink& events, const UpdaterPlugin* updater);

}  // namespace vorlen
