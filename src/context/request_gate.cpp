/*
 * Decides what happens to each page request. A request without the key is dropped. Otherwise the
 * page is classified as local or not, and grants for the command are checked: deny grants first,
 * then allow grants, each under that origin and window label. A bare name goes to the launcher
 * when the page is local or a grant matches. A "plugin:" name must have a grant; it is then split
 * into module and command and looked up in the shell's own table. Any other outcome is a refusal
 * carrying one of the three texts.
 */
#include "context/request_gate.h"

#include <algorithm>
#include <array>

#include "context/asset_server.h"
#include "context/dev_server.h"

namespace vorlen::context {
namespace {

// A grant limited to the local origin never matches a remote page. Otherwise one matching window
// pattern is enough, so a grant with no patterns matches no window.
bool grant_matches(const CommandGrant& grant, bool local, std::string_view window_label) {
    if (grant.origin == GrantOrigin::local && !local) return false;
    return std::any_of(grant.window_patterns.begin(), grant.window_patterns.end(),
                       [&](const GlobPattern& p) { return p.matches(window_label); });
}

// The command name is looked up exactly as sent; a name with no entry has no grant.
bool has_matching_grant(const CommandAllowList& list, std::string_view name, bool local, std::string_view window) {
    auto it = list.find(std::string(name));
    if (it == list.end()) return false;
    return std::any_of(it->second.begin(), it->second.end(),
                       [&](const CommandGrant& g) { return grant_matches(g, local, window); });
}

// The modules whose commands the shell answers itself, and the framework's
// other modules, whose commands the shell does not carry.
struct ShellEntry {
    std::string_view module;
    std::string_view command;
    ShellCommand which;
};
// Looked up by module and command together; any other command of a registered module is refused as
// not found.
constexpr std::array<ShellEntry, 7> kShellCommands = {{
    {"window", "minimize", ShellCommand::window_minimize},
    {"window", "toggle_maximize", ShellCommand::window_toggle_maximize},
    {"window", "close", ShellCommand::window_close},
    {"window", "start_dragging", ShellCommand::window_start_dragging},
    {"window", "internal_toggle_maximize", ShellCommand::window_internal_toggle_maximize},
    {"event", "listen", ShellCommand::event_listen},
    {"event", "unlisten", ShellCommand::event_unlisten},
}};
constexpr std::array<std::string_view, 9> kRegisteredModules = {"app",       "event", "image",   "menu",  "path",
                                                                "resources", "tray",  "webview", "window"};

GateDecision refuse(std::string text) {
    GateDecision d;
    d.action = GateDecision::Action::refuse;
    d.refusal = std::move(text);
    return d;
}

}  // namespace

bool lies_on_origin(std::string_view page_url, std::string_view origin) {
    if (origin.empty() || !page_url.starts_with(origin)) return false;
    std::string_view rest = page_url.substr(origin.size());
    // The origin ends here: a path, a query, a fragment or nothing. Anything
    // else ("vorlen://localhost.evil", "vorlen://localhost:81") is another origin.
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool is_app_origin(std::string_view page_url) {
    if (lies_on_origin(page_url, kAppOrigin)) return true;
    // Only a build for working on the page names a development server.
    if (builtin_dev_server().empty()) return false;
    // The server text is parsed on every call. A parse failure or an empty result counts as not
    // local.
    auto server = parse_dev_server(builtin_dev_server());
    return server && server.value() && lies_on_origin(page_url, origin_of(*server.value()));
}

std::string command_not_allowed(std::string_view name) {
    return "Command " + std::string(name) + " not allowed by ACL";
}
std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }
std::string plugin_not_found(std::string_view module) { return "plugin " + std::string(module) + " not found"; }

GateDecision decide_request(const CommandAllowList& allowed, const CommandDenyList& denied,
                            const GateRequest& request) {
    // A default GateDecision has action drop, so a request whose key did not match gets no answer
    // at all.
    if (!request.key_matched) return GateDecision{};

    const bool local = is_app_origin(request.page_url);
    const std::string_view name = request.command;
    // A matching deny grant overrides any allow grant.
    const bool has_grants = !has_matching_grant(denied, name, local, request.window_label) &&
                            has_matching_grant(allowed, name, local, request.window_label);

    constexpr std::string_view kPrefix = "plugin:";
    if (!name.starts_with(kPrefix)) {
        // The launcher's own commands pass on the key and the origin alone.
        if (local || has_grants) return GateDecision{GateDecision::Action::dispatch_to_launcher, std::nullopt, {}};
        return refuse(command_not_allowed(name));
    }
    // Plugin commands need a matching allow grant even from the local origin.
    if (!has_grants) return refuse(command_not_allowed(name));

    // Example: "plugin:window|close" gives module "window" and command "close". Without a "|" the
    // command is empty and cannot match the table below.
    std::string_view rest = name.substr(kPrefix.size());
    std::size_t bar = rest.find('|');
    std::string_view module = rest.substr(0, bar);
    std::string_view command = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
    if (std::find(kRegisteredModules.begin(), kRegisteredModules.end(), module) == kRegisteredModules.end())
        return refuse(plugin_not_found(module));
    for (const ShellEntry& entry : kShellCommands) {
        if (entry.module == module && entry.command == command)
            return GateDecision{GateDecision::Action::run_shell_command, entry.which, {}};
    }
    // The refusal text names only the command part, without its module.
    return refuse(command_not_found(command));
}

}  // namespace vorlen::context
