#pragma once

// Events of engine-host: each payload as one line on standard error.

#include <mutex>

#include "common/event_sink.h"

namespace vorlen::host {

class StderrEventSink final : public EventSink {
public:
    Expected<void> emit(std::string_view event, std::string payload) override;

private:
    std::mutex mutex_;  // whole lines, whichever thread emits
};

}  // namespace vorlen::host
