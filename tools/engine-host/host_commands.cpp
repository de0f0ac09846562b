#include "host_command.h"

namespace vorlen::host {

std::span<const HostCommand> host_commands() {
    static const HostCommand commands[] = {
        {"status", {}, &run_status},
    };
    return commands;
}

}  // namespace vorlen::host
