#pragma once

// Waiting for another process to end without being its parent.

#include <sys/types.h>

#include <chrono>

namespace vorlen::platform {

// Waits until process `pid` has ended, at most `limit`. True when it has
// ended (or no such process exists); false when it still runs at the limit
// or cannot be watched.
bool wait_for_process_end(pid_t pid, std::chrono::milliseconds limit);

}  // namespace vorlen::platform
