/*
 * Reads the updater's plugin entry into settings and pairs them with the host. Each field has its
 * own reader, and each reader returns an error worded in the style of the launcher's JSON reader.
 * Registration wraps any such error in the plugin's name, so start-up fails with one message.
 */
#include "launcher/updater_plugin.h"

#include <array>

#include "common/url.h"

namespace vorlen {
namespace {

constexpr std::array<std::string_view, 3> kInstallModes = {"basicUi", "quiet", "passive"};

// What was found, in the words the launcher's JSON reader uses.
std::string found(const nlohmann::ordered_json& value) {
    // Numbers are printed with dump() and strings are quoted: 5 gives "integer `5`" and "x" gives
    // "string \"x\"". Objects and any remaining kinds fall to "map".
    switch (value.type()) {
        case nlohmann::ordered_json::value_t::null: return "null";
        case nlohmann::ordered_json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case nlohmann::ordered_json::value_t::number_integer:
        case nlohmann::ordered_json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
        case nlohmann::ordered_json::value_t::number_float: return "floating point `" + value.dump() + "`";
        case nlohmann::ordered_json::value_t::string: return "string " + value.dump();
        case nlohmann::ordered_json::value_t::array: return "sequence";
        default: return "map";
    }
}

// For example, a number where text is wanted gives "invalid type: integer `5`, expected a string".
Error invalid_type(const nlohmann::ordered_json& value, std::string_view expected) {
    return Error("invalid type: " + found(value) + ", expected " + std::string(expected));
}

Expected<std::string> read_text(const nlohmann::ordered_json& value) {
    if (!value.is_string()) return invalid_type(value, "a string");
    return value.get<std::string>();
}

Expected<std::vector<std::string>> read_endpoints(const nlohmann::ordered_json& value) {
    if (!value.is_array()) return invalid_type(value, "a sequence");
    std::vector<std::string> endpoints;
    for (const auto& item : value) {
        VORLEN_TRY_ASSIGN(text, read_text(item));
        // The URL is parsed only to validate it; the original text is what is stored.
        if (auto url = parse_url(text); !url.ok()) return Error("invalid value: " + found(item) + ", expected a URL");
        endpoints.push_back(std::move(text));
    }
    return endpoints;
}

Expected<std::string> read_install_mode(const nlohmann::ordered_json& windows) {
    if (!windows.is_object()) return invalid_type(windows, "struct WindowsConfig");
    auto mode = windows.find("installMode");
    // A missing or null installMode means "passive". Matching against the three modes is exact and
    // case-sensitive.
    if (mode == windows.end() || mode->is_null()) return std::string("passive");
    VORLEN_TRY_ASSIGN(text, read_text(*mode));
    for (std::string_view known : kInstallModes)
        if (text == known) return text;
    return Error("unknown variant `" + text + "`, expected one of `basicUi`, `quiet`, `passive`");
}

}  // namespace

Expected<UpdaterPluginSettings> read_updater_plugin_settings(const nlohmann::ordered_json& entry) {
    if (!entry.is_object()) return invalid_type(entry, "struct Config");
    UpdaterPluginSettings settings;
    // Missing or null endpoints leave the list empty.
    if (auto endpoints = entry.find("endpoints"); endpoints != entry.end() && !endpoints->is_null()) {
        VORLEN_TRY_ASSIGN(read, read_endpoints(*endpoints));
        settings.endpoints = std::move(read);
    }
    auto pubkey = entry.find("pubkey");
    // Only a missing pubkey gives this message; a null one fails in read_text as an invalid type.
    if (pubkey == entry.end()) return Error("missing field `pubkey`");
    VORLEN_TRY_ASSIGN(key, read_text(*pubkey));
    settings.pubkey = std::move(key);
    // A missing or null windows entry keeps the default install mode.
    if (auto windows = entry.find("windows"); windows != entry.end() && !windows->is_null()) {
        VORLEN_TRY_ASSIGN(mode, read_install_mode(*windows));
        settings.install_mode = std::move(mode);
    }
    return settings;
}

Expected<UpdaterPlugin> register_updater_plugin(const nlohmann::ordered_json& entry, LauncherUpdateHost host) {
    auto settings = read_updater_plugin_settings(entry);
    // The reader's message is kept, and the plugin's name is added as context around it.
    if (!settings.ok())
        return std::move(settings).error().with_context("failed to initialize plugin `" +
                                                        std::string(kUpdaterPluginName) + "`");
    return UpdaterPlugin{std::move(*settings), std::move(host)};
}

}  // namespace vorlen
