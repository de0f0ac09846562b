/*
 * Holds the static command table that the usage text and command lookup both walk in order; the
 * returned span stays valid for the program's lifetime.
 */
#include "host_command.h"

namespace vorlen::host {

std::span<const HostCommand> host_commands() {
    static const HostCommand commands[] = {
        {"status", {}, &run_status},
        {"check", {}, &run_check},
        {"install", {}, &run_install_command},
        {"verify", {}, &run_verify},
        {"launch-args", {"API"}, &run_launch_args},
    };
    return commands;
}

}  // namespace vorlen::host
