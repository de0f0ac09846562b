#include "launcher/commands.h"
#include "launcher/operation.h"
#include "library/game_folder_change.h"

namespace vorlen {

void change_install_folder_command(CommandCall call, const CommandServices& services) {
    auto app = read_app_handle(call, services);
    if (!app) return call.reply.reject(app.error().text());
    auto managed = read_managed_state(call, services, "state");
    if (!managed) return call.reply.reject(managed.error().text());
    auto title = read_text_argument(call, "title");
    if (!title) return call.reply.reject(title.error().text());
    // A launcher without a window (tools, some tests) has no picker.
    if (!(*app)->folder_picker()) return call.reply.reject(std::string(kCommandNotAvailable));

    // Refusals answer at once and are not journaled. A game folder that has
    // gone is no refusal here: the change is the player's way out of it.
    const AppState& state = (*managed)->app;
    auto guard = begin_operation_on_any_root(state);
    if (!guard) return call.reply.reject(guard.error().text());
    auto snapshot = snapshot_context_of_any_root(state);
    if (!snapshot) return call.reply.reject(snapshot.error().text());

    HttpClientSettings client_settings = engine_client_settings(services.extra_ca_file);
    client_settings.stop = services.closing;
    run_blocking(services, std::move(call.reply),
                 [state, guard = hand_over(std::move(*guard)), snapshot = std::move(*snapshot), app_handle = *app,
                  title = std::move(*title), client_settings = std::move(client_settings),
                  closing = services.closing]() mutable -> Expected<nlohmann::ordered_json> {
                     FolderChangeWork work{app_handle,
                                           std::move(snapshot),
                                           state.data_dir,
                                           std::move(*guard),
                                           state.context,
                                           title,
                                           client_settings,
                                           {},
                                           {},
                                           closing};
                     VORLEN_TRY_ASSIGN(changed, copy_game_folder(std::move(work)));
                     if (!changed) return nlohmann::ordered_json(nullptr);
                     // The status as every status command answers it, then
                     // what the change did, which only this answer carries.
                     auto answer = nlohmann::ordered_json::parse(serialize_status(*changed));
                     answer["outcome"] = outcome_name(changed->outcome);
                     return answer;
                 });
}

}  // namespace vorlen
