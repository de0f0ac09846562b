#pragma once

// The launcher's built-in description of itself, handed to the shell once at
// start-up: identity, the one window, the security settings, the updater's
// settings, the window icons, package information, the access-control data
// and the embedded page. Every value is fixed at build time; a few are parsed
// or compiled while the record is assembled, and a broken built-in value
// makes the build of the record fail (the launcher then exits with 101).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/expected.h"
#include "common/url.h"
#include "context/command_allow_list.h"
#include "context/embedded_assets.h"
#include "context/permission_catalogue.h"
#include "context/security_policy.h"
#include "context/semantic_version.h"

namespace vorlen::context {

inline constexpr std::string_view kProductName = "Maravel Vorlen";
inline constexpr std::string_view kAppIdentifier = "games.maravelvorlen.launcher";
inline constexpr std::string_view kMainWindowLabel = "main";

struct Rgba {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 0xff;
};

struct WindowConfig {
    std::string label;
    std::string url;  // page document on our origin
    std::string title;
    double width = 0;
    double height = 0;
    std::optional<double> min_width;
    std::optional<double> min_height;
    std::optional<double> max_width;
    std::optional<double> max_height;
    bool decorations = true;
    bool resizable = true;
    std::optional<Rgba> background_color;
    std::optional<bool> devtools;
};

// One square PNG image of the program's icon.
struct IconImage {
    unsigned size = 0;
    std::span<const unsigned char> png;
};

struct PackageInfo {
    std::string product_name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct AppContext {
    std::string product_name;
    std::string version_text;
    std::string identifier;
    std::vector<WindowConfig> windows;  // exactly one, "main"
    SecuritySettings security;
    // The page's development server, which the window loads the page from;
    // only a build for working on the page names one.
    std::optional<Url> dev_server;
    // Plugin name to its settings; one entry, "updater".
    nlohmann::ordered_json plugin_settings;
    // The program's icon in its sizes, smallest first; the window's icon list.
    std::vector<IconImage> window_icons;
    PackageInfo package;
    PermissionCatalogue permissions;
    CommandAllowList allowed_commands;
    CommandDenyList denied_commands;  // empty
    bool has_app_command_list = false;
    EmbeddedAssetTable assets;

    [[nodiscard]] const WindowConfig* window(std::string_view label) const;
};

// The built-in values that are parsed or compiled while the record is built.
// Tests replace them to see a broken build-time value fail the build.
struct BuiltinContextValues {
    std::string_view version;  // the launcher's, from the configuration document
    std::string_view window_pattern = kMainWindowLabel;
    // The updater's endpoint and public key (same as the launcher
    // configuration's launcher update feed).
    std::string_view updater_endpoint;
    std::string_view updater_public_key;
    // The page's development server; empty: none.
    std::string_view dev_server;
};

BuiltinContextValues builtin_context_values();

Expected<AppContext> build_app_context(EmbeddedAssetTable assets, const BuiltinContextValues& values);

// Builds the launcher's context from its built-in values. Run once, on a
// thread of its own with a large stack, before the window exists.
Expected<AppContext> create_app_context(EmbeddedAssetTable assets);

// The program's icon sizes as PNG images (generated at build time).
std::span<const IconImage> builtin_window_icons();

}  // namespace vorlen::context
