#pragma once

// What the page learns from a release check: the newest signed release on
// the channel, how much it weighs, and whether it is newer than what is
// installed. Nothing on disk changes.

#include <cstdint>
#include <string>

#include "common/expected.h"
#include "engine/engine_context.h"
#include "engine/install_state.h"
#include "engine/release_records.h"

namespace vorlen {

struct ReleaseCheck {
    std::string version;
    std::uint64_t sequence = 0;
    std::string notes;
    std::uint64_t total_bytes = 0;
    // The download size of the whole release, each distinct transfer counted
    // once, whether or not its bytes are already on disk.
    std::uint64_t download_bytes = 0;
    // Nothing installed, or the installed sequence is lower.
    bool update_available = false;

    bool operator==(const ReleaseCheck&) const = default;
};

std::uint64_t release_download_bytes(const Manifest& manifest);

ReleaseCheck make_release_check(const Manifest& manifest, const InstallState& state);

// {"version":..,"sequence":..,"notes":..,"totalBytes":..,"downloadBytes":..,"updateAvailable":..}
// compact, keys in that order.
std::string serialize_release_check(const ReleaseCheck& check);

// Fetches and verifies the latest release and compares it with the game
// root's install state. The error is the fetch's or the state's, unchanged;
// journaling it is the caller's.
Expected<ReleaseCheck> check_latest_release(const EngineContext& context);

}  // namespace vorlen
