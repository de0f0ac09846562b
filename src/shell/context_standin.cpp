/*
 * Supplies a fixed application context, an in-memory asset server and a command gate. serve_asset
 * maps a URI under the app origin to one of three built-in texts: a script, a style sheet, or an
 * HTML page that loads both, with the content security policy added only to the page. decide sorts
 * an incoming command by whether its key matched, whether it came from the app origin, and which
 * window sent it.
 */
#include "shell/context_standin.h"

namespace vorlen::shell::standin {

AppContext create_app_context() { return {}; }

namespace {
constexpr std::string_view kPolicy =
    "default-src 'self'; img-src 'self' data: https://content.example.invalid; style-src 'self' 'unsafe-inline'; "
    "script-src 'self'; connect-src 'none'; object-src 'none'; frame-src 'none'";

constexpr std::string_view kIndex =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Maravel Vorlen</title>"
    "<link rel=\"stylesheet\" href=\"/page.css\"><script type=\"module\" src=\"/page.js\"></script></head>"
    "<body><header data-drag-region id=\"titlebar\">Maravel Vorlen</header><main id=\"root\">Loading</main></body></html>";
constexpr std::string_view kScript =
    "document.getElementById('root').textContent = window.vorlenShell && window.vorlenShell.desktop ? 'Desktop' : 'Preview';";
constexpr std::string_view kStyle =
    "html,body{margin:0;height:100%;background:#0c1016;color:#e8e8e8;font-family:sans-serif}"
    "#titlebar{height:40px;background:#1b2330;display:flex;align-items:center;padding:0 12px}"
    "#root{padding:24px;font-size:32px}";
}  // namespace

AssetResponse serve_asset(std::string_view uri) {
    std::string_view path = uri;
    // A URI from any other origin is answered with the page, as if "/" had been asked for.
    if (path.starts_with(kAppOrigin)) path.remove_prefix(kAppOrigin.size());
    else path = "/";
    // Query and fragment are cut, so "/page.js?v=2" still finds the script.
    if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);
    AssetResponse response;
    response.headers.emplace_back("Access-Control-Allow-Origin", std::string(kAppOrigin));
    // Any path other than the two named files, "/" included, falls through to the HTML page.
    if (path == "/page.js") {
        response.content_type = "text/javascript";
        response.body = kScript;
    } else if (path == "/page.css") {
        response.content_type = "text/css";
        response.body = kStyle;
    } else {
        response.content_type = "text/html";
        response.body = kIndex;
        response.headers.emplace_back("Content-Security-Policy", std::string(kPolicy));
    }
    return response;
}

GateDecision decide(std::string_view origin, bool key_matches, std::string_view name, std::string_view window_label) {
    // A mismatched key drops the request with no refusal text, unlike the ACL refusals below.
    if (!key_matches) return {GateAction::drop, {}};
    bool local = origin == kAppOrigin;
    // Commands without the "plugin:" prefix pass only from the app origin, whatever the window.
    if (!name.starts_with("plugin:")) {
        if (local) return {GateAction::dispatch, {}};
        return {GateAction::refuse, "Command " + std::string(name) + " not allowed by ACL"};
    }
    static const std::vector<std::string_view> windows = {
        "plugin:window|minimize", "plugin:window|toggle_maximize", "plugin:window|close",
        "plugin:window|start_dragging", "plugin:window|internal_toggle_maximize"};
    // Plugin commands need both the app origin and the window labelled "main";
    // "plugin:window|close" sent from any other label is refused.
    bool granted = local && window_label == "main";
    for (auto w : windows)
        if (granted && name == w) return {GateAction::window_command, {}};
    if (granted && (name == "plugin:event|listen" || name == "plugin:event|unlisten"))
        return {GateAction::event_command, {}};
    return {GateAction::refuse, "Command " + std::string(name) + " not allowed by ACL"};
}

}  // namespace vorlen::shell::standin
