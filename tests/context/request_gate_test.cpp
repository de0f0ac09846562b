/*
 * Tests decide_request. It takes the resolved allowed and denied lists and a request made of a key
 * match, a page URL, a window label and a command name. It returns an action, an optional shell
 * command and a refusal text. A wrong key drops the request before any other check. Names without
 * the plugin: prefix go to the launcher when the page is on the app's own origin. Plugin commands
 * must be granted for the window and origin, and the shell must carry them; otherwise they are
 * refused.
 */
#include "context/request_gate.h"

#include <gtest/gtest.h>

#include <cctype>

namespace vorlen::context {
namespace {

using Action = GateDecision::Action;

// what names the case and becomes its test name. refusal is empty unless the action is refuse.
struct GateCase {
    std::string what;
    bool key_matched;
    std::string page_url;
    std::string window;
    std::string command;
    Action action;
    std::optional<ShellCommand> shell_command;
    std::string refusal;
};

class RequestGate : public ::testing::TestWithParam<GateCase> {
protected:
    // Resolves the main capability once for the whole suite, in a function-local static built on
    // first use. The result is dereferenced directly, relying on the resolution the
    // CommandAllowList tests check.
    static const ResolvedAccess& access() {
        static const ResolvedAccess resolved = [] {
            auto r = resolve_capability(build_permission_catalogue(), main_capability());
            return std::move(*r);
        }();
        return resolved;
    }
};

TEST_P(RequestGate, Decides) {
    const GateCase& c = GetParam();
    // The request fields are given in the order key_matched, page_url, window, command.
    GateDecision d =
        decide_request(access().allowed, access().denied, {c.key_matched, c.page_url, c.window, c.command});
    EXPECT_EQ(d.action, c.action);
    EXPECT_EQ(d.shell_command, c.shell_command);
    EXPECT_EQ(d.refusal, c.refusal);
}

constexpr const char* kPage = "vorlen://localhost/index.html";

INSTANTIATE_TEST_SUITE_P(
    Table, RequestGate,
    ::testing::Values(
        // A request without the right key is dropped, whatever it asks.
        GateCase{"wrong key", false, kPage, "main", "get_status", Action::drop, {}, ""},
        GateCase{"wrong key, framework", false, kPage, "main", "plugin:window|close", Action::drop, {}, ""},
        // The launcher's own commands pass on key and origin alone.
        GateCase{"own command", true, kPage, "main", "get_status", Action::dispatch_to_launcher, {}, ""},
        GateCase{"unknown own name", true, kPage, "main", "no_such_command", Action::dispatch_to_launcher, {}, ""},
        GateCase{"own command, origin root",
                 true,
                 "vorlen://localhost",
                 "other",
                 "install_game",
                 Action::dispatch_to_launcher,
                 {},
                 ""},
        GateCase{"own command, remote",
                 true,
                 "https://evil.test/",
                 "main",
                 "get_status",
                 Action::refuse,
                 {},
                 "Command get_status not allowed by ACL"},
        GateCase{"own command, look-alike host",
                 true,
                 "vorlen://localhost.evil/",
                 "main",
                 "get_status",
                 Action::refuse,
                 {},
                 "Command get_status not allowed by ACL"},
        GateCase{"own command, other port",
                 true,
                 "vorlen://localhost:1420/",
                 "main",
                 "get_status",
                 Action::refuse,
                 {},
                 "Command get_status not allowed by ACL"},
        // The shell's own framework commands.
        GateCase{"close", true, kPage, "main", "plugin:window|close", Action::run_shell_command,
                 ShellCommand::window_close, ""},
        GateCase{"minimize", true, kPage, "main", "plugin:window|minimize", Action::run_shell_command,
                 ShellCommand::window_minimize, ""},
        GateCase{"toggle", true, kPage, "main", "plugin:window|toggle_maximize", Action::run_shell_command,
                 ShellCommand::window_toggle_maximize, ""},
        GateCase{"drag", true, kPage, "main", "plugin:window|start_dragging", Action::run_shell_command,
                 ShellCommand::window_start_dragging, ""},
        GateCase{"double press", true, kPage, "main", "plugin:window|internal_toggle_maximize",
                 Action::run_shell_command, ShellCommand::window_internal_toggle_maximize, ""},
        GateCase{"listen", true, kPage, "main", "plugin:event|listen", Action::run_shell_command,
                 ShellCommand::event_listen, ""},
        GateCase{"unlisten", true, kPage, "main", "plugin:event|unlisten", Action::run_shell_command,
                 ShellCommand::event_unlisten, ""},
        // Granted, but the shell does not carry the command.
        GateCase{"granted, absent",
                 true,
                 kPage,
                 "main",
                 "plugin:window|scale_factor",
                 Action::refuse,
                 {},
                 "Command scale_factor not found"},
        GateCase{"granted, absent module",
                 true,
                 kPage,
                 "main",
                 "plugin:path|join",
                 Action::refuse,
                 {},
                 "Command join not found"},
        // Not granted.
        GateCase{"other window",
                 true,
                 kPage,
                 "settings",
                 "plugin:window|close",
                 Action::refuse,
                 {},
                 "Command plugin:window|close not allowed by ACL"},
        GateCase{"label case",
                 true,
                 kPage,
                 "Main",
                 "plugin:window|close",
                 Action::refuse,
                 {},
                 "Command plugin:window|close not allowed by ACL"},
        GateCase{"remote framework",
                 true,
                 "https://evil.test/",
                 "main",
                 "plugin:window|close",
                 Action::refuse,
                 {},
                 "Command plugin:window|close not allowed by ACL"},
        GateCase{"create",
                 true,
                 kPage,
                 "main",
                 "plugin:window|create",
                 Action::refuse,
                 {},
                 "Command plugin:window|create not allowed by ACL"},
        GateCase{"set_size",
                 true,
                 kPage,
                 "main",
                 "plugin:window|set_size",
                 Action::refuse,
                 {},
                 "Command plugin:window|set_size not allowed by ACL"},
        GateCase{"hide",
                 true,
                 kPage,
                 "main",
                 "plugin:window|hide",
                 Action::refuse,
                 {},
                 "Command plugin:window|hide not allowed by ACL"},
        GateCase{"dialog",
                 true,
                 kPage,
                 "main",
                 "plugin:dialog|message",
                 Action::refuse,
                 {},
                 "Command plugin:dialog|message not allowed by ACL"},
        GateCase{"updater",
                 true,
                 kPage,
                 "main",
                 "plugin:updater|check",
                 Action::refuse,
                 {},
                 "Command plugin:updater|check not allowed by ACL"},
        GateCase{"no bar",
                 true,
                 kPage,
                 "main",
                 "plugin:window",
                 Action::refuse,
                 {},
                 "Command plugin:window not allowed by ACL"},
        GateCase{"second bar",
                 true,
                 kPage,
                 "main",
                 "plugin:window|close|x",
                 Action::refuse,
                 {},
                 "Command plugin:window|close|x not allowed by ACL"},
        GateCase{"empty name", true, kPage, "main", "", Action::dispatch_to_launcher, {}, ""}),
    [](const ::testing::TestParamInfo<GateCase>& param_info) {
        // Builds the test name from what by turning each non-alphanumeric character into an
        // underscore, so "own command, remote" becomes own_command__remote. gtest needs unique
        // names made of letters, digits and underscores.
        std::string name;
        // The cast keeps isalnum defined for chars with the high bit set.
        for (char c : param_info.param.what) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// Pins the exact wording of the three refusal forms: not allowed with the full name, not found
// with the given name, and plugin not found with the module.
TEST(RequestGateTexts, RefusalTextsAreExact) {
    EXPECT_EQ(command_not_allowed("plugin:x|y"), "Command plugin:x|y not allowed by ACL");
    EXPECT_EQ(command_not_found("get_nothing"), "Command get_nothing not found");
    EXPECT_EQ(plugin_not_found("dialog"), "plugin dialog not found");
}

TEST(RequestGateModules, GrantedCommandOfAnUnregisteredModuleNamesThePlugin) {
    // This hand-built allow list grants dialog|message and window|close to the window main. The
    // shell does not know dialog, so that request is refused with the plugin text rather than a
    // command text.
    CommandAllowList allowed;
    auto pattern = GlobPattern::compile("main");
    ASSERT_TRUE(pattern);
    CommandGrant grant;
    grant.window_patterns.push_back(*pattern);
    allowed["plugin:dialog|message"].push_back(grant);
    allowed["plugin:window|close"].push_back(grant);
    GateDecision d = decide_request(allowed, {}, {true, "vorlen://localhost/", "main", "plugin:dialog|message"});
    EXPECT_EQ(d.action, Action::refuse);
    EXPECT_EQ(d.refusal, "plugin dialog not found");

    // A matching deny entry takes the grant away.
    CommandDenyList denied;
    denied["plugin:window|close"].push_back(grant);
    // The shell carries window|close, yet the denied request still gets the not-allowed text.
    d = decide_request(allowed, denied, {true, "vorlen://localhost/", "main", "plugin:window|close"});
    EXPECT_EQ(d.refusal, "Command plugin:window|close not allowed by ACL");
}

}  // namespace
}  // namespace vorlen::context
