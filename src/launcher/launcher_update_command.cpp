#include "launcher/commands.h"
#include "launcher/launcher_update_commands.h"

namespace vorlen {
namespace {

const UpdaterPlugin* registered_updater(const ManagedState& managed) {
    return managed.updater ? &*managed.updater : nullptr;
}

}  // namespace

void check_launcher_update_command(CommandCall call, const CommandServices& services) {
    auto managed = read_managed_state(call, services, "state");
    if (!managed) return call.reply.reject(managed.error().text());

    run_blocking(services, std::move(call.reply),
                 [managed = *managed]() -> Expected<nlohmann::ordered_json> {
                     VORLEN_TRY_ASSIGN(offered, check_launcher_update(managed->app, registered_updater(*managed)));
                     if (!offered) return nlohmann::ordered_json(nullptr);
                     return nlohmann::ordered_json(std::move(*offered));
                 });
}

void install_launcher_update_command(CommandCall call, const CommandServices& services) {
    auto version = read_text_argument(call, "version");
    if (!version) return call.reply.reject(version.error().text());
    auto app = read_app_handle(call, services);
    if (!app) return call.reply.reject(app.error().text());
    auto managed = read_managed_state(call, services, "state");
    if (!managed) return call.reply.reject(managed.error().text());

    run_blocking(services, std::move(call.reply),
                 [managed = *managed, version = std::move(*version),
                  app_handle = *app]() -> Expected<nlohmann::ordered_json> {
                     VORLEN_TRY_ASSIGN(started, install_launcher_update(managed->app, version, app_handle->events(),
                                                                        registered_updater(*managed)));
                     // Once the installer runs, this launcher makes way for
                     // the new one.
                     if (started) app_handle->request_exit(0);
                     return nlohmann::ordered_json(nullptr);
                 });
}

}  // namespace vorlen
