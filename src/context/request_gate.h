#pragma once

// The gate every request of the page passes before anything runs: the invoke
// key, the calling page's origin and window, and the command allow-list
// decide whether the request is dropped, goes to the launcher's dispatcher,
// runs one of the shell's own commands, or is refused with a text.

#include <optional>
#include <string>
#include <string_view>

#include "context/command_allow_list.h"

namespace vorlen::context {

struct GateRequest {
    // Whether the request carried exactly the invoke key. The caller compares
    // in constant time (same length, same bytes); the gate never sees the key.
    bool key_matched = false;
    // The address of the page that sent the request, as the web view reports
    // it ("vorlen://localhost/index.html"); only its origin is used.
    std::string_view page_url;
    std::string_view window_label;
    std::string_view command;
};

// The framework commands the shell itself carries out.
enum class ShellCommand {
    window_minimize,
    window_toggle_maximize,
    window_close,
    window_start_dragging,
    window_internal_toggle_maximize,
    event_listen,
    event_unlisten,
};

struct GateDecision {
    enum class Action {
        drop,                  // no answer at all
        dispatch_to_launcher,  // a bare name: the launcher's dispatcher answers,
                               // or command_not_found(name) when it knows none
        run_shell_command,     // `shell_command` says which
        refuse,                // the call fails with `refusal`
    } action = Action::drop;
    std::optional<ShellCommand> shell_command;
    std::string refusal;
};

GateDecision decide_request(const CommandAllowList& allowed, const CommandDenyList& denied, const GateRequest& request);

// Whether `page_url` lies on our own origin (scheme, host and port exact), or
// on the page's development server when the build names one.
bool is_app_origin(std::string_view page_url);
// Whether `page_url` lies on `origin` ("scheme://host[:port]"); an empty
// origin holds nothing.
bool lies_on_origin(std::string_view page_url, std::string_view origin);

// The refusal texts the page receives as the failure of its call.
std::string command_not_allowed(std::string_view name);  // "Command {} not allowed by ACL"
std::string command_not_found(std::string_view name);    // "Command {} not found"
std::string plugin_not_found(std::string_view module);   // "plugin {} not found"

}  // namespace vorlen::context
