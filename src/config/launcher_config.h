#pragma once

// The launcher configuration as the engine and the commands read it: which
// game, which release server and key, how to start the game on each
// platform, and the launcher's own update feed. The launcher reads these
// records from its compiled-in document (launcher/launcher_config.h); tools
// and tests fill them from documents of their own.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vorlen {

// How to start the game on one platform.
struct Launch {
    std::string executable;         // relative to the version's game folder, "/" separators
    std::vector<std::string> args;  // in order; the graphics flag is added at launch
};

// The launcher's own update feed.
struct LauncherUpdate {
    std::string endpoint;
    std::string public_key;  // the updater's key text, in Base64
};

struct LauncherConfig {
    std::string id;
    std::string channel;
    std::optional<std::string> release_base_url;
    std::optional<std::string> public_key;          // Ed25519, hexadecimal
    std::map<std::string, Launch> platforms;        // by platform key, exact match
    std::optional<LauncherUpdate> launcher_update;  // none: no self-update
};

}  // namespace vorlen
