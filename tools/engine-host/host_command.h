#pragma once

// The commands engine-host runs. Each lives in a file of its own and is
// listed once in host_commands.cpp.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/event_sink.h"
#include "common/expected.h"
#include "engine/engine_context.h"

namespace vorlen::host {

struct HostInvocation {
    EngineContext context;
    // "install-progress" goes here (one JSON line each on standard error).
    EventSink& events;
    // What followed the command name, e.g. the graphics API of launch-args.
    std::vector<std::string> arguments;
};

struct HostCommand {
    std::string_view name;
    // Names of the arguments after the command, for the usage text; the
    // command gets exactly this many.
    std::vector<std::string_view> argument_names;
    // The answer as JSON text, or the failure.
    Expected<std::string> (*run)(HostInvocation& invocation);
};

std::span<const HostCommand> host_commands();

// One function per command file.
Expected<std::string> run_status(HostInvocation& invocation);
Expected<std::string> run_check(HostInvocation& invocation);
Expected<std::string> run_install_command(HostInvocation& invocation);
Expected<std::string> run_verify(HostInvocation& invocation);
Expected<std::string> run_launch_args(HostInvocation& invocation);

}  // namespace vorlen::host
