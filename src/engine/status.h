#pragma once

// The status record: what is installed, where, whether the launcher is
// configured for releases, the platform and whether the game is running.
// Built fresh for every request; nothing is cached.

#include <optional>
#include <string>

#include "common/expected.h"
#include "engine/engine_context.h"
#include "engine/root_folder.h"

namespace vorlen {

struct Status {
    std::optional<std::string> installed;  // the current version, if any
    std::string install_path;
    bool configured = false;
    std::string platform;
    bool running = false;
};

// Fails only when the install state cannot be read (its error unchanged); a
// missing state file or game root reads as nothing installed.
Expected<Status> read_status(const EngineContext& context);
// The status of the root a job holds (its path is the context's root): what
// is installed and whether the game runs are read in the folder the job
// worked in, wherever the root's path leads by now.
Expected<Status> read_status(const EngineContext& context, const RootFolder& root);

// One compact JSON object: installed, installPath, configured, platform,
// running, in this order.
std::string serialize_status(const Status& status);

}  // namespace vorlen
