/*
 * Declares the fixed application identity and window settings, and the value types through which
 * assets are served and commands judged. create_app_context gives a context whose window takes
 * every default below; serve_asset and decide return plain values that the caller acts on.
 */
#pragma once

// TEMPORARY: stands in for the application context, the asset server and the
// request gate until they exist in src/context. Replaced, not extended.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorlen::shell::standin {

inline constexpr std::string_view kAppOrigin = "vorlen://localhost";
inline constexpr std::string_view kIdentifier = "games.maravelvorlen.launcher";

struct WindowSettings {
    std::string label = "main";
    std::string title = "Maravel Vorlen";
    int width = 1180, height = 780, min_width = 780, min_height = 640;
    bool decorations = false;
    bool resizable = true;
    bool devtools = false;
    unsigned char background[4] = {0x0c, 0x10, 0x16, 0xff};
    std::string url = "index.html";
};

struct AppContext {
    WindowSettings window;
};

AppContext create_app_context();

struct AssetResponse {
    // serve_asset never changes this, so every response it makes carries status 200; only type,
    // headers and body vary.
    int status = 200;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};
AssetResponse serve_asset(std::string_view uri);

enum class GateAction { drop, dispatch, window_command, event_command, refuse };
struct GateDecision {
    GateAction action;
    // Empty unless the action is refuse; it then carries the text to send back.
    std::string refusal;
};
GateDecision decide(std::string_view origin, bool key_matches, std::string_view name, std::string_view window_label);

}  // namespace vorlen::shell::standin
