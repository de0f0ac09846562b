// engine-host: runs one engine command against a game root and prints its
// answer as JSON on standard output. Progress events go to standard error as
// one JSON line each; a failure prints the full error text as the last line
// of standard error and exits with status 1.

#include <fcntl.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/engine_context.h"
#include "host_command.h"
#include "host_options.h"
#include "launcher/launcher_config.h"
#include "platform/file_io.h"
#include "platform/regular_file.h"
#include "stderr_event_sink.h"

namespace vorlen::host {
namespace {

// A configuration document is a few kilobytes; anything near this is not one.
constexpr std::size_t kMaxConfigBytes = 1 << 20;

Expected<std::string> read_config_file(const std::filesystem::path& path) {
    // Followed through links, but never a pipe or a device.
    auto fd = platform::open_regular_file(path, O_RDONLY, platform::LinkPolicy::follow);
    if (!fd) return std::move(fd).error().with_context("cannot read the configuration " + path.string());
    auto text = platform::read_at_most(fd->get(), kMaxConfigBytes);
    if (!text) return std::move(text).error().with_context("cannot read the configuration " + path.string());
    if (text->size() > kMaxConfigBytes) return Error("the configuration " + path.string() + " is too large");
    return std::move(*text);
}

const HostCommand* find_command(std::string_view name) {
    for (const auto& command : host_commands())
        if (command.name == name) return &command;
    return nullptr;
}

Expected<std::string> run(const std::vector<std::string>& args, StderrEventSink& events) {
    VORLEN_TRY_ASSIGN(options, parse_host_options(args));
    const HostCommand* command = find_command(options.command);
    if (command == nullptr) return Error("unknown command " + options.command + "\n" + host_usage());
    if (options.arguments.size() != command->argument_names.size())
        return Error("wrong number of arguments for " + options.command + "\n" + host_usage());

    VORLEN_TRY_ASSIGN(document, read_config_file(options.config_file));
    auto config = read_launcher_config(document);
    if (!config.ok())
        return std::move(config).error().with_context("invalid configuration " + options.config_file.string());
    VORLEN_TRY_ASSIGN(context, create_engine(options.root, std::move(config).value(), options.platform,
                                             engine_client_settings(options.ca_file)));

    HostInvocation invocation{std::move(context), events, std::move(options.arguments)};
    return command->run(invocation);
}

int fail(const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fputc('\n', stderr);
    return 1;
}

}  // namespace
}  // namespace vorlen::host

int main(int argc, char** argv) {
    using namespace vorlen::host;
    try {
        std::vector<std::string> args(argv + 1, argv + argc);
        StderrEventSink events;
        auto answer = run(args, events);
        if (!answer.ok()) return fail(answer.error().text());
        std::string out = *answer + "\n";
        if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0)
            return fail("cannot write the answer");
        return 0;
    } catch (const std::exception& e) {
        return fail(e.what());
    } catch (...) {
        return fail("unexpected failure");
    }
}
