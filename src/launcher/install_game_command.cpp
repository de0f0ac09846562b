/*
 * Installs the game for the page. The app handle, managed state, operation guard and context
 * snapshot are obtained in that order on the calling thread. The install job then runs through
 * run_blocking while holding the guard, and the reply is the resulting status as JSON.
 */
#include "engine/error_journal.h"
#include "launcher/commands.h"
#include "launcher/operation.h"

namespace vorlen {

void install_game_command(CommandCall call, const CommandServices& services) {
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
                 [guard = hand_over(std::move(*guard)), context = std::move(*context),
                  install = services.jobs.run_install, app_handle = *app]() -> Expected<nlohmann::ordered_json> {
                     // A missing install job is refused inside the task, so this refusal comes
                     // after the operation was begun.
                     if (!install) return Error(std::string(kCommandNotAvailable));

                     auto status = install(context, app_handle->events());
                     // The journal line is written before the operation ends,
                     // and the operation ends before the page is answered.
                     std::optional<std::string> failure;
                     if (!status) failure = log_error(context.root, status.error());
                     guard->release();
                     if (failure) return Error(std::move(*failure));
                     // The status is serialized to text and parsed back into JSON for the reply.
                     return nlohmann::ordered_json::parse(serialize_status(*status));
                 });
}

}  // namespace vorlen
