#pragma once

// Where the back end pushes named events ("install-progress",
// "launcher-update-progress") to the page. The shell implements it for the
// window; engine-host prints to standard error; tests record.

#include <string>
#include <string_view>

#include "common/expected.h"

namespace vorlen {

class EventSink {
public:
    virtual ~EventSink() = default;

    // Delivers `payload` (one compact JSON text) to every listener of `event`.
    // Safe to call from any thread; never waits for the page.
    virtual Expected<void> emit(std::string_view event, std::string payload) = 0;
};

}  // namespace vorlen
