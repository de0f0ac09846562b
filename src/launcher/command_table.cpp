/*
 * Holds the fixed table of command names and handlers, and dispatches a call to the first entry
 * whose name equals it exactly.
 */
#include "launcher/commands.h"

namespace vorlen {

std::span<const CommandEntry> launcher_commands() {
    // A function-local static, built once on first use, so the returned span stays valid for the
    // program's life.
    static const CommandEntry commands[] = {
        {"get_status", &get_status_command},
        {"check_release", &check_release_command},
        {"install_game", &install_game_command},
        {"pause_download", &pause_download_command},
        {"launch_game", &launch_game_command},
        {"change_install_folder", &change_install_folder_command},
        {"get_news", &get_news_command},
        {"check_launcher_update", &check_launcher_update_command},
        {"install_launcher_update", &install_launcher_update_command},
        {"open_game_link", &open_game_link_command},
        {"get_system_languages", &get_system_languages_command},
    };
    return commands;
}

bool dispatch_command(CommandCall call, const CommandServices& services) {
    for (const auto& command : launcher_commands()) {
        if (command.name == call.name) {
            // True once the call is handed over, whatever the handler answers.
            command.handler(std::move(call), services);
            return true;
        }
    }
    return false;
}

}  // namespace vorlen
