// The launcher's entry point.

#include "shell/run.h"

int main() {
    vorlen::shell::RunOptions options;
    // The launcher's commands are not wired in yet: every bare name is
    // answered "Command … not found" by the shell.
    return vorlen::shell::run(std::move(options));
}
