#include "host_command.h"

namespace vorlen::host {

std::span<const HostCommand> host_commands() {
    static const HostCommand commands[] = {
        {"status", {}, &run_status},
        {"check", {}, &run_check},
    };
    return commands;
}

}  // namespace vorlen::host
