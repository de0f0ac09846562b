#pragma once

// The named permissions over the window framework's own command sets: per
// module a default set, and for every command an "allow-" and a "deny-"
// permission. The launcher's one capability is written in these names and
// resolved from them into the command allow-list.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vorlen::context {

struct PermissionSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> members;  // identifiers in the same module, or qualified names
};

struct CommandLists {
    std::vector<std::string> allow;
    std::vector<std::string> deny;
};

struct ScopeLists {
    std::optional<std::vector<nlohmann::json>> allow;
    std::optional<std::vector<nlohmann::json>> deny;
};

struct Permission {
    std::string identifier;
    CommandLists commands;
    ScopeLists scope;
};

struct PermissionModule {
    std::optional<PermissionSet> default_set;
    std::map<std::string, Permission> permissions;  // by identifier, byte order
    std::map<std::string, PermissionSet> sets;      // by identifier
};

// Module key ("core", "core:window", "dialog", ...) to module, byte order.
using PermissionCatalogue = std::map<std::string, PermissionModule>;

PermissionCatalogue build_permission_catalogue();

}  // namespace vorlen::context
