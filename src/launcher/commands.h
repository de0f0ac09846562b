#pragma once

// The page's commands. dispatch_command matches the name exactly and hands
// the call to its command; blocking commands read their arguments on the
// window thread and run their guards and body on the blocking pool, the
// three small ones answer before dispatch_command returns.

#include <span>
#include <string_view>

#include "launcher/command_call.h"

namespace vorlen {

inline constexpr std::string_view kAnotherUpdateCheck = "Another update check is already running.";

using CommandHandler = void (*)(CommandCall call, const CommandServices& services);

struct CommandEntry {
    std::string_view name;
    CommandHandler handler;
};

// Every command name, each with its handler (command_table.cpp).
std::span<const CommandEntry> launcher_commands();

// False, without answering, when the name is none of ours: the shell then
// answers "Command NAME not found".
bool dispatch_command(CommandCall call, const CommandServices& services);

// One function per command file.
void get_status_command(CommandCall call, const CommandServices& services);
void check_release_command(CommandCall call, const CommandServices& services);
void install_game_command(CommandCall call, const CommandServices& services);
void pause_download_command(CommandCall call, const CommandServices& services);
void open_game_link_command(CommandCall call, const CommandServices& services);
void get_system_languages_command(CommandCall call, const CommandServices& services);
void launch_game_command(CommandCall call, const CommandServices& services);
void change_install_folder_command(CommandCall call, const CommandServices& services);
void get_news_command(CommandCall call, const CommandServices& services);
void check_launcher_update_command(CommandCall call, const CommandServices& services);
void install_launcher_update_command(CommandCall call, const CommandServices& services);

}  // namespace vorlen
