/*
 * Turns engine-host's command line into HostOptions and builds the usage text from the command
 * table. Leading "--" flags are taken with their values, --config and --root are required, and the
 * first other word is the command, with the rest as its arguments.
 */
#include "host_options.h"

#include "engine/platform_key.h"
#include "host_command.h"

namespace vorlen::host {

// Adds one line per command with its argument names after the fixed header, e.g. "  launch-args
// API".
std::string host_usage() {
    std::string usage =
        "usage: engine-host --config FILE --root DIR [--platform KEY] [--ca-file PEM] COMMAND\ncommands:";
    for (const auto& command : host_commands()) {
        usage += "\n  ";
        usage += command.name;
        for (auto name : command.argument_names) {
            usage += ' ';
            usage += name;
        }
    }
    return usage;
}

Expected<HostOptions> parse_host_options(const std::vector<std::string>& args) {
    HostOptions options;
    options.platform = kBuildPlatformKey;
    bool have_config = false;
    bool have_root = false;

    std::size_t i = 0;
    // Flags end at the first word without "--"; a repeated flag keeps its last value, and a value
    // may itself start with "--".
    for (; i < args.size() && args[i].starts_with("--"); ++i) {
        const std::string& flag = args[i];
        if (flag != "--config" && flag != "--root" && flag != "--platform" && flag != "--ca-file")
            return Error("unknown option " + flag);
        // A missing or empty value is an error rather than being taken as unset.
        if (i + 1 >= args.size() || args[i + 1].empty()) return Error("option " + flag + " needs a value");
        const std::string& value = args[++i];
        if (flag == "--config") {
            options.config_file = value;
            have_config = true;
        } else if (flag == "--root") {
            options.root = value;
            have_root = true;
        } else if (flag == "--platform") {
            options.platform = value;
        } else {
            options.ca_file = std::filesystem::path(value);
        }
    }
    if (!have_config) return Error("missing option --config");
    if (!have_root) return Error("missing option --root");
    if (i >= args.size()) return Error("missing command");
    options.command = args[i];
    // Example: "--config c --root r launch-args X" stops the flags at index 4, giving command
    // launch-args and arguments {X}.
    options.arguments.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
    return options;
}

}  // namespace vorlen::host
