#pragma once

// The body of the launcher process: builds the application context, opens
// the window "main" with the embedded page, and runs the window event loop.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "common/app_handle.h"
#include "common/command_reply.h"
#include "common/expected.h"
#include "context/app_context.h"

namespace vorlen::shell {

struct RunOptions {
    // Runs once, on the window thread, after the window exists and before the
    // page loads. A failure ends the process with status 101.
    std::function<Expected<void>(std::shared_ptr<AppHandle> app)> setup;
    // Answers the page's own commands (bare names).
    CommandDispatcher dispatcher;
    // Builds the application context from the embedded assets; tests replace
    // it to make it fail. Empty: context::create_app_context.
    std::function<Expected<context::AppContext>(context::EmbeddedAssetTable)> create_context;
    // Certificates (PEM) the page's own requests accept from the content host
    // besides those the system trusts; only demo and test builds name a file.
    std::optional<std::filesystem::path> extra_certificates;
};

// Exit status of the process: 0 when the window was closed or the
// application asked for 0, the requested status of an exit request, 0 for a
// start that handed over to the launcher already running, and 101 for every
// failure before the event loop runs (with a diagnostic on standard error).
int run(RunOptions options);

}  // namespace vorlen::shell
