#include "launcher/commands.h"
#include "launcher/launch_game.h"
#include "launcher/operation.h"

namespace vorlen {

void launch_game_command(CommandCall call, const CommandServices& services) {
    // The choice is read before anything else, so a bad one never begins
    // an operation.
    auto choice = read_launch_arguments(call.args);
    if (!choice) return call.reply.reject(choice.error().text());
    auto app = read_app_handle(call, services);
    if (!app) return call.reply.reject(app.error().text());
    auto managed = read_managed_state(call, services, "state");
    if (!managed) return call.reply.reject(managed.error().text());

    // Refusals answer at once and are not journaled.
    const AppState& state = (*managed)->app;
    auto guard = begin_operation(state);
    if (!guard) return call.reply.reject(guard.error().text());
    auto context = snapshot_context(state);
    if (!context) return call.reply.reject(context.error().text());

    run_blocking(services, std::move(call.reply),
                 [guard = hand_over(std::move(*guard)), context = std::move(*context), choice = *choice,
                  app_handle = *app]() mutable {
                     return launch_guarded_game(std::move(context), std::move(*guard), choice, *app_handle);
                 });
}

}  // namespace vorlen
