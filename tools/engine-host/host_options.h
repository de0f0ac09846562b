#pragma once

// engine-host --config FILE --root DIR [--platform KEY] [--ca-file PEM]
//             COMMAND [ARGUMENT...]

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/expected.h"

namespace vorlen::host {

struct HostOptions {
    std::filesystem::path config_file;
    std::filesystem::path root;
    std::string platform;
    std::optional<std::filesystem::path> ca_file;
    std::string command;
    std::vector<std::string> arguments;
};

// Options may come in any order before the command; everything after the
// command is its arguments.
Expected<HostOptions> parse_host_options(const std::vector<std::string>& args);

std::string host_usage();

}  // namespace vorlen::host
