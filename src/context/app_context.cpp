/*
 * Assembles the launcher's application context from build-time values: the main window, updater
 * plugin settings, security settings, icons and embedded assets. build_app_context fills the
 * record, then parses the dev-server setting, the semantic version and the command allow-list in
 * that order, stopping at the first error. create_app_context feeds it the compiled-in values;
 * other callers can pass values of their own.
 */
#include "context/app_context.h"

#include "context/build_settings.h"
#include "context/dev_server.h"

namespace vorlen::context {

// Linear scan for an exact label match; with duplicate labels the first wins, and null means no
// such window. The pointer stays valid only while `windows` is not changed.
const WindowConfig* AppContext::window(std::string_view label) const {
    for (const WindowConfig& w : windows)
        if (w.label == label) return &w;
    return nullptr;
}

BuiltinContextValues builtin_context_values() {
    BuiltinContextValues values;
    values.version = kBuildLauncherVersion;
    values.updater_endpoint = kBuildUpdaterEndpoint;
    values.updater_public_key = kBuildUpdaterPublicKey;
    values.dev_server = builtin_dev_server();
    return values;
}

namespace {

// The minimum size, 780 by 640, sits below the opening size of 1180 by 780.
WindowConfig main_window() {
    WindowConfig w;
    w.label = std::string(kMainWindowLabel);
    w.url = "index.html";
    w.title = std::string(kProductName);
    w.width = 1180;
    w.height = 780;
    w.min_width = 780;
    w.min_height = 640;
    // The page draws its own title bar and window buttons.
    w.decorations = false;
    w.resizable = true;
    // The page's theme colour, shown before the page paints.
    w.background_color = Rgba{0x0c, 0x10, 0x16, 0xff};
    w.devtools = false;
    return w;
}

// Yields {"updater": {"endpoints": [endpoint], "pubkey": key, "windows": {"installMode":
// "passive"}}}, keeping this key order when serialised.
nlohmann::ordered_json updater_settings(const BuiltinContextValues& values) {
    nlohmann::ordered_json updater;
    updater["endpoints"] = nlohmann::ordered_json::array({std::string(values.updater_endpoint)});
    updater["pubkey"] = std::string(values.updater_public_key);
    updater["windows"] = nlohmann::ordered_json{{"installMode", "passive"}};
    nlohmann::ordered_json settings = nlohmann::ordered_json::object();
    settings["updater"] = std::move(updater);
    return settings;
}

}  // namespace

Expected<AppContext> build_app_context(EmbeddedAssetTable assets, const BuiltinContextValues& values) {
    // dev_server, package and the command lists start empty and are filled below;
    // has_app_command_list stays false.
    AppContext context{.product_name = std::string(kProductName),
                       .version_text = std::string(values.version),
                       .identifier = std::string(kAppIdentifier),
                       .windows = {main_window()},
                       .security = builtin_security_settings(),
                       .dev_server = {},
                       .plugin_settings = updater_settings(values),
                       .window_icons = {builtin_window_icons().begin(), builtin_window_icons().end()},
                       .package = {},
                       .permissions = {},
                       .allowed_commands = {},
                       .denied_commands = {},
                       .has_app_command_list = false,
                       .assets = assets};

    // A bad dev-server value returns its error unchanged, before the version is checked.
    auto dev_server = parse_dev_server(values.dev_server);
    if (!dev_server) return std::move(dev_server).error();
    context.dev_server = std::move(dev_server).value();

    // A failure here adds context that quotes the offending version text.
    auto version = SemanticVersion::parse(values.version);
    if (!version)
        return std::move(version).error().with_context("The built-in launcher version \"" +
                                                       std::string(values.version) + "\" is not a semantic version");
    context.package = PackageInfo{std::string(kProductName), std::move(*version), "", "", "vorlen-launcher"};

    context.permissions = build_permission_catalogue();
    Capability capability = main_capability();
    // Replaces the capability's own window list with the single pattern, so its commands apply
    // only to windows matching it.
    capability.windows = {std::string(values.window_pattern)};
    auto access = resolve_capability(context.permissions, capability);
    if (!access) return std::move(access).error().with_context("The built-in command allow-list does not resolve");
    context.allowed_commands = std::move(access->allowed);
    context.denied_commands = std::move(access->denied);
    return context;
}

Expected<AppContext> create_app_context(EmbeddedAssetTable assets) {
    return build_app_context(assets, builtin_context_values());
}

}  // namespace vorlen::context
