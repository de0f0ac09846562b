/*
 * Appends a newline and writes under the mutex, so concurrent lines never interleave; the event
 * name is unused and a short write returns an errno error.
 */
#include "stderr_event_sink.h"

#include <cerrno>
#include <cstdio>

namespace vorlen::host {

Expected<void> StderrEventSink::emit(std::string_view /*event*/, std::string payload) {
    payload += '\n';
    std::lock_guard lock(mutex_);
    if (std::fwrite(payload.data(), 1, payload.size(), stderr) != payload.size()) return Error::from_errno();
    std::fflush(stderr);
    return success();
}

}  // namespace vorlen::host
