#pragma once

// The body of the launcher process: builds the application context, opens
// the window "main" with the embedded page, and runs the window event loop.

#include <functional>

#include "common/app_handle.h"
#include "common/command_reply.h"
#include "common/expected.h"
#include "shell/context_standin.h"

namespace vorlen::shell {

struct RunOptions {
    // Runs once, on the window thread, after the window exists and before the
    // page loads. A failure ends the process with status 101.
    std::function<Expected<void>(AppHandle& app)> setup;
    // Answers the page's own commands (bare names).
    CommandDispatcher dispatcher;
    // Builds the application context; tests replace it to make it fail.
    std::function<Expected<standin::AppContext>()> create_context;
};

// Exit status of the process: 0 when the window was closed or the
// application asked for 0, the requested status of an exit request, and 101
// for every failure before the event loop runs (with a diagnostic on
// standard error).
int run(RunOptions options);

}  // namespace vorlen::shell
