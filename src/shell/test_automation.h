#pragma once

// Test automation, compiled only into builds with VORLEN_TEST_AUTOMATION (the
// development build's tests); a player's build never has it.
//
// When the variable VORLEN_TEST_AUTOMATION_SOCKET names a path, the launcher
// listens there on a Unix socket. A client sends one JSON object per line and
// reads one JSON object per line back:
//   {"op":"eval","script":BODY}      BODY runs as an async function in the
//                                     page -> {"ok":true,"value":RESULT}
//   {"op":"screenshot","path":FILE}  the web view's visible area as PNG
//   {"op":"window"}                  title, size, position, state, X id
// Failures answer {"ok":false,"error":TEXT}.

#include <memory>

#include "common/expected.h"
#include "shell/main_thread_queue.h"

namespace vorlen::shell {

class LauncherWindow;

class TestAutomation {
public:
    virtual ~TestAutomation() = default;
};

// Null when the variable is not set.
Expected<std::unique_ptr<TestAutomation>> start_test_automation(LauncherWindow& window,
                                                                std::shared_ptr<MainThreadQueue> queue);

}  // namespace vorlen::shell
