#pragma once

// Which of the window framework's own commands the page may call: the one
// capability of the launcher resolved through the permission catalogue.
// The launcher's own commands need no entry here.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"
#include "context/glob_pattern.h"
#include "context/permission_catalogue.h"

namespace vorlen::context {

// Where a granted request must come from. Every grant of the launcher is for
// the page's own origin.
enum class GrantOrigin { local };

struct CommandGrant {
    GrantOrigin origin = GrantOrigin::local;
    std::vector<GlobPattern> window_patterns;
    std::vector<GlobPattern> webview_patterns;
    std::optional<std::uint64_t> scope_id;
};

// Key: "plugin:" + module name + "|" + command, compared byte by byte.
using CommandAllowList = std::map<std::string, std::vector<CommandGrant>>;
using CommandDenyList = CommandAllowList;

// The launcher's one capability as written: the windows it covers and the
// permissions it grants, by qualified name.
struct Capability {
    std::vector<std::string> windows;
    std::vector<std::string> permissions;
};

Capability main_capability();

struct ResolvedAccess {
    CommandAllowList allowed;
    CommandDenyList denied;
};

// Expands the capability's sets through the catalogue and compiles its
// window patterns. Fails on a name the catalogue lacks or a pattern that does
// not compile.
Expected<ResolvedAccess> resolve_capability(const PermissionCatalogue& catalogue, const Capability& capability);

// The request name of a command of a catalogue module: "core:window" and
// "close" give "plugin:window|close", "dialog" and "message" give
// "plugin:dialog|message".
std::string command_key(std::string_view module_key, std::string_view command);

}  // namespace vorlen::context
