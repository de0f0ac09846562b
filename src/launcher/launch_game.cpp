/*
 * Starts the installed game. launch_game takes the operation and the context, and
 * launch_guarded_game turns exceptions into errors and asks the application to exit on success.
 * launch_game_task journals failures, and start_verified_game runs the checks and the spawn while
 * holding the game-root lock. The game's arguments are the platform's configured ones, filtered
 * through the graphics choice.
 */
#include "launcher/launch_game.h"

#include <exception>
#include <string>
#include <thread>
#include <utility>

#include "engine/error_journal.h"
#include "engine/game_root.h"
#include "engine/install_state.h"
#include "engine/installed_verification.h"
#include "engine/path_safety.h"
#include "launcher/command_call.h"
#include "platform/detached_process.h"

namespace vorlen {
namespace {

// Only reaps the game so it leaves no zombie while the launcher lingers;
// the game's end is not reported anywhere.
void wait_for_game_exit(pid_t pid) { platform::wait_for_exit(pid); }

Expected<void> start_verified_game(const EngineContext& context, GraphicsApi choice) {
    // The lock keeps installs and folder changes of any launcher away until
    // the game runs; its descriptor is close-on-exec, so the game never
    // inherits it.
    VORLEN_TRY_ASSIGN(lock, prepare_game_root(context.root));
    // Once the lock is held, the checks run in a fixed order: not running, an install recorded,
    // its files verified, a version folder, a platform entry, and a path check on the executable.
    if (is_game_running(context.root)) return Error(std::string(kGameAlreadyRunning));
    VORLEN_TRY_ASSIGN(state, load_state(context.root));
    if (!state.current) return Error(std::string(kInstallFirst));
    const std::string& dir = state.current->directory;
    VORLEN_TRY(verify_installation(context, dir));
    VORLEN_TRY_ASSIGN(game_dir, version_game_dir(context.root, dir));
    const auto entry = context.config.platforms.find(context.platform);
    if (entry == context.config.platforms.end()) return Error(std::string(kUnsupportedPlatform));
    const auto executable = game_dir / entry->second.executable;
    VORLEN_TRY(check_path_safety(executable));
    VORLEN_TRY_ASSIGN(arguments, launch_arguments(context.config, context.platform, choice));

    auto started = platform::spawn_detached(executable, arguments, game_dir);
    if (!started.ok()) return start_game_error(std::move(started).error());
    // The detached thread only waits on the child, so the function returns as soon as the spawn
    // has succeeded.
    std::thread(wait_for_game_exit, started.value()).detach();
    return {};
}

}  // namespace

Expected<std::vector<std::string>> launch_arguments(const LauncherConfig& config, std::string_view platform,
                                                    GraphicsApi choice) {
    const auto entry = config.platforms.find(std::string(platform));
    // A platform key absent from the configuration is refused before any graphics check.
    if (entry == config.platforms.end()) return Error(std::string(kUnsupportedPlatform));
    return game_arguments(choice, platform, entry->second.args);
}

Error start_game_error(Error error) { return std::move(error).with_context(std::string(kCouldNotStartGame)); }

Expected<GraphicsApi> read_launch_arguments(const nlohmann::ordered_json& args) {
    return read_choice_argument("launch_game", args, "graphicsApi", graphics_api_choices());
}

Expected<void> launch_game_task(EngineContext context, FlagGuard guard, GraphicsApi choice) {
    auto started = start_verified_game(context, choice);
    // The failure is journaled in the game root, and the journaled text is what the caller gets.
    if (!started.ok()) return Error(log_error(context.root, started.error()));
    // The guard is released explicitly only after a successful start; on failure it ends with the
    // function's scope.
    guard.release();
    return {};
}

Expected<nlohmann::ordered_json> launch_game(const AppState& state, GraphicsApi choice, AppHandle& app) {
    VORLEN_TRY_ASSIGN(guard, begin_operation(state));
    VORLEN_TRY_ASSIGN(context, snapshot_context(state));
    return launch_guarded_game(std::move(context), std::move(guard), choice, app);
}

Expected<nlohmann::ordered_json> launch_guarded_game(EngineContext context, FlagGuard guard, GraphicsApi choice,
                                                     AppHandle& app) {
    try {
        // Exceptions from the task, such as a thread that cannot be started, become error answers
        // instead of escaping to the caller.
        VORLEN_TRY(launch_game_task(std::move(context), std::move(guard), choice));
    } catch (const std::exception& fault) {
        return Error(fault.what());
    } catch (...) {
        return Error("the game launch failed unexpectedly");
    }
    // Exit is requested only after the task succeeded, so a failed launch leaves the launcher
    // open.
    app.request_exit(0);
    return nlohmann::ordered_json(nullptr);
}

}  // namespace vorlen
