// The launcher's entry point.

#include <string_view>

#include "launcher/launcher_install.h"
#include "shell/run.h"

int main(int argc, char** argv) {
    // A self-update started in its apply mode does its work before anything
    // of the window exists.
    if (argc == 3 && std::string_view(argv[1]) == vorlen::kApplyUpdateFlag)
        return vorlen::apply_launcher_update("/proc/self/exe", argv[2]);

    vorlen::shell::RunOptions options;
    // The launcher's commands are not wired in yet: every bare name is
    // answered "Command … not found" by the shell.
    return vorlen::shell::run(std::move(options));
}
