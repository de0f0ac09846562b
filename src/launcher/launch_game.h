#pragma once

// Starting the installed game. The launch re-verifies every installed file,
// starts the game detached in its version folder and then asks the
// launcher to close; nothing follows the game after that.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/app_handle.h"
#include "common/expected.h"
#include "engine/engine_context.h"
#include "launcher/app_state.h"
#include "launcher/graphics_api.h"
#include "launcher/launcher_config.h"
#include "launcher/operation.h"

namespace vorlen {

inline constexpr std::string_view kGameAlreadyRunning = "The game is already running.";
inline constexpr std::string_view kInstallFirst = "Install the game first.";
inline constexpr std::string_view kUnsupportedPlatform = "Unsupported platform.";
inline constexpr std::string_view kCouldNotStartGame =
    "Could not start the game. Check security software and required Unity runtime dependencies.";

// The `graphicsApi` argument of the command's arguments object, refused
// with the command's invalid-argument text before anything else happens.
Expected<GraphicsApi> read_launch_arguments(const nlohmann::ordered_json& args);

// The blocking half: holds the root lock while it verifies and starts the
// game; a failure is journaled in the root and returned with its full text.
// The guard is released when it returns, on every path.
Expected<void> launch_game_task(EngineContext context, FlagGuard guard, GraphicsApi choice);

// The whole command after its arguments were read: takes the operation,
// runs the blocking half (the caller decides which thread that is) and, once
// the game runs, asks the application to exit with status 0. The answer is
// JSON null on success. A fault inside the body (an exception, such as a
// watcher thread that cannot start) is answered with its description.
Expected<nlohmann::ordered_json> launch_game(const AppState& state, GraphicsApi choice, AppHandle& app);

// The same once the operation is taken and the context copied: the command
// applies those guards itself, so their refusals never wait for a thread.
Expected<nlohmann::ordered_json> launch_guarded_game(EngineContext context, FlagGuard guard, GraphicsApi choice,
                                                     AppHandle& app);

// The arguments the game is started with on `platform` for `choice`: the
// configured ones, with the chosen override flag where one is allowed.
Expected<std::vector<std::string>> launch_arguments(const LauncherConfig& config, std::string_view platform,
                                                    GraphicsApi choice);

Error start_game_error(Error error);

}  // namespace vorlen
