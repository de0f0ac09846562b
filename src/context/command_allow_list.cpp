/*
 * Turns a capability's permission names into allow and deny tables keyed by command request names.
 * Each name goes to a Resolver, which finds its module in the catalogue and expands sets
 * recursively, using the set's module for unqualified members. For each plain permission it
 * appends one grant per allowed or denied command to the shared ResolvedAccess. The first unknown
 * name, bad window pattern or over-deep nesting aborts the whole resolution.
 */
#include "context/command_allow_list.h"

namespace vorlen::context {
namespace {

struct QualifiedName {
    std::string module;
    std::string identifier;
};

// "core:window:allow-close" → ("core:window", "allow-close"); "core:default"
// names the set "default" of "core".
QualifiedName split_name(std::string_view name) {
    // Splitting at the last colon lets the module part hold colons itself; a name with no colon
    // gets an empty module.
    std::size_t colon = name.rfind(':');
    if (colon == std::string_view::npos) return {"", std::string(name)};
    return {std::string(name.substr(0, colon)), std::string(name.substr(colon + 1))};
}

struct Resolver {
    const PermissionCatalogue& catalogue;
    const std::vector<std::string>& windows;
    ResolvedAccess access;

    Expected<std::vector<GlobPattern>> patterns() const {
        std::vector<GlobPattern> compiled;
        for (const std::string& window : windows) {
            auto pattern = GlobPattern::compile(window);
            if (!pattern) return std::move(pattern).error().with_context("Invalid window pattern \"" + window + "\"");
            compiled.push_back(std::move(*pattern));
        }
        return compiled;
    }

    Expected<void> grant(std::string_view module_key, const std::vector<std::string>& commands,
                         CommandAllowList& list) {
        for (const std::string& command : commands) {
            // Patterns are compiled again for every command, so each grant owns its own copies.
            VORLEN_TRY_ASSIGN(window_patterns, patterns());
            CommandGrant g;
            g.window_patterns = std::move(window_patterns);
            list[command_key(module_key, command)].push_back(std::move(g));
        }
        return success();
    }

    // `name` is either qualified or an identifier inside `context_module`.
    Expected<void> resolve(std::string_view name, const std::string& context_module, int depth) {
        // The depth cap also stops a set that includes itself from recursing forever.
        if (depth > 16) return Error("Permission set nesting is too deep at \"" + std::string(name) + "\"");
        // An unqualified name, such as a set member "allow-close", belongs to the module being
        // expanded; at the top level that module is empty.
        QualifiedName q = name.find(':') == std::string_view::npos ? QualifiedName{context_module, std::string(name)}
                                                                   : split_name(name);
        auto module = catalogue.find(q.module);
        if (module == catalogue.end())
            return Error("Unknown permission \"" + std::string(name) + "\": no module \"" + q.module + "\"");
        const PermissionModule& m = module->second;
        const PermissionSet* set = nullptr;
        if (q.identifier == "default" && m.default_set) set = &*m.default_set;
        // A named set is checked after the default set, so an explicit set called "default" wins,
        // and any set wins over a permission of the same name.
        if (auto s = m.sets.find(q.identifier); s != m.sets.end()) set = &s->second;
        if (set != nullptr) {
            for (const std::string& member : set->members) VORLEN_TRY(resolve(member, q.module, depth + 1));
            return success();
        }
        auto permission = m.permissions.find(q.identifier);
        if (permission == m.permissions.end())
            return Error("Unknown permission \"" + std::string(name) + "\" in module \"" + q.module + "\"");
        VORLEN_TRY(grant(q.module, permission->second.commands.allow, access.allowed));
        VORLEN_TRY(grant(q.module, permission->second.commands.deny, access.denied));
        return success();
    }
};

}  // namespace

std::string command_key(std::string_view module_key, std::string_view command) {
    std::string_view module = module_key;
    // Only a leading "core:" is removed, e.g. "core:event" and "listen" give
    // "plugin:event|listen".
    if (module.starts_with("core:")) module.remove_prefix(5);
    std::string key = "plugin:";
    key += module;
    key += '|';
    key += command;
    return key;
}

Capability main_capability() {
    return Capability{{"main"},
                      {"core:default", "core:window:allow-minimize", "core:window:allow-toggle-maximize",
                       "core:window:allow-close", "core:window:allow-start-dragging"}};
}

Expected<ResolvedAccess> resolve_capability(const PermissionCatalogue& catalogue, const Capability& capability) {
    Resolver resolver{catalogue, capability.windows, {}};
    // The first failing name ends resolution; a command granted through two names gets two grants
    // under its key.
    for (const std::string& name : capability.permissions) VORLEN_TRY(resolver.resolve(name, "", 0));
    return std::move(resolver.access);
}

}  // namespace vorlen::context
