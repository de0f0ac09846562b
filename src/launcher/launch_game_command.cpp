#include "launcher/commands.h"
#include "launcher/launch_game.h"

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

    run_blocking(services, std::move(call.reply),
                 [state = (*managed)->app, choice = *choice, app_handle = *app]() {
                     return launch_game(state, choice, *app_handle);
                 });
}

}  // namespace vorlen
