#pragma once

// What every engine function works on: the game root, the launcher
// configuration, the platform key, the pause flag and the HTTP client.
// Commands work on copies; copies share the pause flag (so a pause reaches
// the running job), the client (so connections are reused) and what an
// interrupted install's final check had found (so its resumption shows it).

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/expected.h"
#include "config/launcher_config.h"
#include "engine/final_check_memory.h"
#include "net/http_client.h"

namespace vorlen {

// The shared context cannot be read (its lock was poisoned), or its root
// vanished: what every command answers then.
inline constexpr std::string_view kInstallationStateUnavailable = "Installation state is unavailable.";
inline constexpr std::string_view kGameFolderUnavailable =
    "The selected game folder is unavailable. Reconnect its drive and try again.";

struct EngineContext {
    std::filesystem::path root;
    LauncherConfig config;
    std::string platform;
    std::shared_ptr<std::atomic<bool>> paused;
    std::shared_ptr<HttpClient> client;
    std::shared_ptr<FinalCheckMemory> final_check = std::make_shared<FinalCheckMemory>();
};

// The settings of the engine's one HTTP client: our user agent, 10 s to
// connect, 45 s of waiting, 8 idle connections per host, no redirects.
// `extra_ca_file` is for developer tools and the demo build only.
HttpClientSettings engine_client_settings(std::optional<std::filesystem::path> extra_ca_file = std::nullopt);

// Builds the client, a fresh pause flag holding false and an empty memory
// of final checks. Touches neither
// the disk nor the network; the client's error is returned as it is.
Expected<EngineContext> create_engine(std::filesystem::path root, LauncherConfig config, std::string platform);
Expected<EngineContext> create_engine(std::filesystem::path root, LauncherConfig config, std::string platform,
                                      const HttpClientSettings& client_settings);

// A copy that owns its root, configuration and platform and shares the
// pause flag and the client with `context`.
EngineContext clone_context(const EngineContext& context);

}  // namespace vorlen
