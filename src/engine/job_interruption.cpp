/*
 * Maps a set pause flag, or a set stop flag of the client's settings, to the shared pause error; a
 * missing flag or client counts as unset.
 */
#include "engine/job_interruption.h"

#include <string>

#include "engine/chunk_transfer.h"

namespace vorlen {

std::optional<Error> job_interruption(const EngineContext& context) {
    const bool paused = context.paused && context.paused->load();
    const bool closing = context.client && context.client->settings().stop && context.client->settings().stop->load();
    if (paused || closing) return Error(std::string(kDownloadPaused));
    return std::nullopt;
}

}  // namespace vorlen
