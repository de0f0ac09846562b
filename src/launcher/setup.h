#pragma once

// The setup step: from the built-in configuration and the user's game-folder
// preference to the state the commands share. It either completes or fails
// as a whole; start-up then ends (status 101) rather than fall back to a
// default.

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/expected.h"
#include "launcher/command_call.h"
#include "launcher/updater_plugin.h"
#include "net/http_client.h"
#include "platform/environment.h"

namespace vorlen {

inline constexpr std::string_view kLocationFileName = "library-location.json";
inline constexpr std::string_view kDefaultLibraryName = "library";
inline constexpr std::string_view kInvalidGameFolderPreference = "Invalid game folder preference.";
// A preference file this large or larger is refused before it is read.
inline constexpr std::uint64_t kLocationSizeLimit = 16'384;

struct SetupInputs {
    std::string_view document;  // the launcher configuration
    platform::EnvironmentLookup environment;
    std::string identifier;  // the application identifier, the data folder's name
    std::string platform;    // the platform key
    HttpClientSettings client_settings;
    // The "updater" entry of the application context's plugin settings, and
    // the running launcher, for a build with a launcher update feed.
    nlohmann::ordered_json updater_settings = nullptr;
    LauncherUpdateHost update_host{};
};

// The game root the preference file in `data_dir` names, or data_dir/library
// when there is none. Nothing is created.
Expected<std::filesystem::path> find_game_root(const std::filesystem::path& data_dir);

Expected<ManagedState> setup_launcher(const SetupInputs& inputs);

}  // namespace vorlen
