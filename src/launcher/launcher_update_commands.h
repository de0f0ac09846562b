#pragma once

// The bodies of the launcher's self-update commands. Their failures are the
// texts the page shows; neither writes the error journal.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/event_sink.h"
#include "common/expected.h"
#include "launcher/app_state.h"
#include "launcher/operation.h"
#include "launcher/updater_plugin.h"

namespace vorlen {

inline constexpr std::string_view kLauncherUpdateProgressEvent = "launcher-update-progress";

// {"downloaded":…,"installing":…,"total":…} in that key order.
std::string launcher_update_progress_json(std::uint64_t downloaded, bool installing,
                                          std::optional<std::uint64_t> total);

// Takes the launcher-update-check flag: "Another launcher update check is
// already running." while someone else holds it.
Expected<FlagGuard> take_update_check(const AppState& state);

// `updater` is the registered plugin; null in a build without a launcher
// update feed, where both commands answer that updates are not configured.
//
// The newer version's text, or nothing.
Expected<std::optional<std::string>> check_launcher_update(const AppState& state, const UpdaterPlugin* updater);
// The same while the caller holds the flag.
Expected<std::optional<std::string>> check_launcher_update_holding(const AppState& state, const UpdaterPlugin* updater);

// Nothing when no update is offered any more; success when the installer
// was started (the caller then ends the launcher with status 0).
Expected<bool> install_launcher_update(const AppState& state, std::string_view version, EventSink& events,
                                       const UpdaterPlugin* updater);
// The same once the operation is taken and the context copied.
Expected<bool> install_guarded_launcher_update(FlagGuard guard, EngineContext context, std::string_view version,
                                               EventSink& events, const UpdaterPlugin* updater);

}  // namespace vorlen
