#include <nlohmann/json.hpp>

#include "host_command.h"
#include "launcher/launch_game.h"

namespace vorlen::host {

// The arguments the launcher would start the game with for the graphics
// choice named on the command line, as a JSON list; nothing is started.
Expected<std::string> run_launch_args(HostInvocation& invocation) {
    const auto choices = graphics_api_choices();
    const std::string& name = invocation.arguments.at(0);
    const auto choice = choices.find(name);
    if (!choice) return Error(choices.unknown_variant(name));
    VORLEN_TRY_ASSIGN(arguments, launch_arguments(invocation.context.config, invocation.context.platform, *choice));
    return nlohmann::json(arguments).dump();
}

}  // namespace vorlen::host
