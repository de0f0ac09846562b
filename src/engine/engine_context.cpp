/*
 * Builds the engine's context: one HTTP client made from fixed settings, plus a fresh pause flag
 * and final-check memory that every copy of the context shares.
 */
#include "engine/engine_context.h"

namespace vorlen {

HttpClientSettings engine_client_settings(std::optional<std::filesystem::path> extra_ca_file) {
    HttpClientSettings settings;
    settings.user_agent = "VorlenLauncher/0.1";
    settings.connect_timeout = std::chrono::seconds(10);
    settings.wait_timeout = std::chrono::seconds(45);
    settings.max_idle_connections_per_host = 8;
    settings.extra_ca_file = std::move(extra_ca_file);
    return settings;
}

Expected<EngineContext> create_engine(std::filesystem::path root, LauncherConfig config, std::string platform) {
    // Uses the default settings, so no extra CA file is added.
    return create_engine(std::move(root), std::move(config), std::move(platform), engine_client_settings());
}

Expected<EngineContext> create_engine(std::filesystem::path root, LauncherConfig config, std::string platform,
                                      const HttpClientSettings& client_settings) {
    // If the client cannot be created, the call returns that error and no context is built.
    VORLEN_TRY_ASSIGN(client, HttpClient::create(client_settings));
    return EngineContext{std::move(root),     std::move(config),
                         std::move(platform), std::make_shared<std::atomic<bool>>(false),
                         std::move(client),   std::make_shared<FinalCheckMemory>()};
}

// A plain copy: the shared pointers leave the pause flag, client and final-check memory shared,
// while root, config and platform are copied.
EngineContext clone_context(const EngineContext& context) { return context; }

}  // namespace vorlen
