#pragma once

// The launcher's self-update plugin as the setup step registers it, and only
// in a build with a launcher update feed: the settings the application
// context hands it, read once at start-up, and what the running launcher
// tells it about itself. The self-update commands build their updater from
// it on every call.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/expected.h"

namespace vorlen {

inline constexpr std::string_view kUpdaterPluginName = "updater";

// The plugin's entry of the application context's plugin settings.
struct UpdaterPluginSettings {
    std::vector<std::string> endpoints;
    std::string pubkey;
    // How a Windows installer is run ("passive", "basicUi" or "quiet"). The
    // Linux installer is the new launcher itself, which has no such modes.
    std::string install_mode = "passive";
};

// The running launcher as the updater sees it.
struct LauncherUpdateHost {
    std::string current_version;  // the application context's version
    std::string target;           // the build's platform key
    std::chrono::milliseconds check_time_limit{30'000};
    std::chrono::milliseconds install_time_limit{120'000};
    std::optional<std::filesystem::path> extra_ca_file{};
    // Raised when the launcher closes; ends every request at once.
    std::shared_ptr<const std::atomic<bool>> stop{};
    std::filesystem::path staging_parent;       // where the private folder is made
    std::filesystem::path launcher_executable;  // what the update replaces
    // Starts the staged build in its apply mode; the default starts it
    // detached with "--apply-update <launcher_executable>".
    std::function<Expected<void>(const std::filesystem::path& staged, const std::filesystem::path& target)>
        start_installer{};
};

struct UpdaterPlugin {
    UpdaterPluginSettings settings;
    LauncherUpdateHost host;
};

// Reads the plugin's entry (null when the context has none). Unknown keys are
// skipped; `pubkey` is required, `endpoints` must be URLs and the install
// mode one of the three.
Expected<UpdaterPluginSettings> read_updater_plugin_settings(const nlohmann::ordered_json& entry);

// The registration: fails with "failed to initialize plugin `updater`" over
// the reading error, which ends start-up.
Expected<UpdaterPlugin> register_updater_plugin(const nlohmann::ordered_json& entry, LauncherUpdateHost host);

}  // namespace vorlen
