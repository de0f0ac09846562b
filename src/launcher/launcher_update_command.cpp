/*
 * Two page commands for the launcher's own updates. The check takes the update-check flag at once
 * and runs the network query through run_update_task, answering with the offered update or null.
 * The install reads the version argument, the app handle, managed state, the operation guard and a
 * context snapshot before handing all of them to its task.
 */
#include "launcher/commands.h"
#include "launcher/launcher_update_commands.h"
#include "launcher/operation.h"

namespace vorlen {
namespace {

// Null when the managed state has no updater; otherwise it points into that state, which each task
// captures.
const UpdaterPlugin* registered_updater(const ManagedState& managed) {
    return managed.updater ? &*managed.updater : nullptr;
}

}  // namespace

void check_launcher_update_command(CommandCall call, const CommandServices& services) {
    auto managed = read_managed_state(call, services, "state");
    if (!managed) return call.reply.reject(managed.error().text());

    // The flag is taken here, so a refusal answers at once; the check
    // itself waits on the network on a thread of its own.
    auto flag = take_update_check((*managed)->app);
    if (!flag) return call.reply.reject(flag.error().text());

    run_update_task(services, std::move(call.reply),
                    [managed = *managed, flag = hand_over(std::move(*flag))]() -> Expected<nlohmann::ordered_json> {
                        VORLEN_TRY_ASSIGN(offered,
                                          check_launcher_update_holding(managed->app, registered_updater(*managed)));
                        // No offered update is answered with null rather than an error.
                        if (!offered) return nlohmann::ordered_json(nullptr);
                        return nlohmann::ordered_json(std::move(*offered));
                    });
}

void install_launcher_update_command(CommandCall call, const CommandServices& services) {
    // The version argument is read first, so a missing one is refused before any operation begins.
    auto version = read_text_argument(call, "version");
    if (!version) return call.reply.reject(version.error().text());
    auto app = read_app_handle(call, services);
    if (!app) return call.reply.reject(app.error().text());
    auto managed = read_managed_state(call, services, "state");
    if (!managed) return call.reply.reject(managed.error().text());

    const AppState& state = (*managed)->app;
    auto guard = begin_operation(state);
    if (!guard) return call.reply.reject(guard.error().text());
    auto context = snapshot_context(state);
    if (!context) return call.reply.reject(context.error().text());

    run_update_task(
        services, std::move(call.reply),
        [managed = *managed, version = std::move(*version), app_handle = *app, guard = hand_over(std::move(*guard)),
         context = std::move(*context)]() mutable -> Expected<nlohmann::ordered_json> {
            // The guard and the context are moved into install_guarded_launcher_update. Its result
            // says whether the new launcher was started, and false is still answered with null.
            VORLEN_TRY_ASSIGN(started,
                              install_guarded_launcher_update(std::move(*guard), std::move(context), version,
                                                              app_handle->events(), registered_updater(*managed)));
            // Once the installer runs, this launcher makes way for
            // the new one.
            if (started) app_handle->request_exit(0);
            return nlohmann::ordered_json(nullptr);
        });
}

}  // namespace vorlen
