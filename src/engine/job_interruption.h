#pragma once

// Whether a running job must end now. A pause ends it; so does the launcher
// closing, told by the stop flag of the context's HTTP client (the launcher
// raises it as its window goes, before it raises the pause flag). A close
// ends the job as a pause does: what was verified stays for the next run,
// which resumes from it.

#include <optional>

#include "common/error.h"
#include "engine/engine_context.h"

namespace vorlen {

// The pause message when the job must end, nothing otherwise. Cheap enough
// to ask before every block of a file.
std::optional<Error> job_interruption(const EngineContext& context);

}  // namespace vorlen
