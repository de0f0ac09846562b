/*
 * Tests the permission catalogue and how the main capability resolves into command grants. The
 * catalogue is iterated as ordered modules, each with a default set and permissions keyed by
 * identifier. resolve_capability turns a capability's window patterns and permission names into
 * allowed and denied lists keyed by full command name. When resolution fails, the message names
 * the unknown part.
 */
#include "context/permission_catalogue.h"

#include <gtest/gtest.h>

#include "context/command_allow_list.h"

namespace vorlen::context {
namespace {

TEST(PermissionCatalogue, HasTheModulesSetsAndPermissionCounts) {
    PermissionCatalogue catalogue = build_permission_catalogue();
    std::vector<std::string> keys;
    std::size_t permissions = 0, set_members = 0;
    // Every module has a default set with the identifier default and an empty description, and no
    // other sets. Its default members only grant. Permissions are ordered by key, so allow-
    // entries come before deny- ones.
    for (const auto& [key, module] : catalogue) {
        keys.push_back(key);
        permissions += module.permissions.size();
        ASSERT_TRUE(module.default_set) << key;
        EXPECT_EQ(module.default_set->identifier, "default");
        EXPECT_EQ(module.default_set->description, "");
        EXPECT_TRUE(module.sets.empty()) << key;
        set_members += module.default_set->members.size();
        for (const std::string& member : module.default_set->members)
            EXPECT_FALSE(member.starts_with("deny-")) << key << " " << member;
        if (!module.permissions.empty()) {
            EXPECT_TRUE(module.permissions.begin()->first.starts_with("allow-")) << key;
            EXPECT_TRUE(module.permissions.rbegin()->first.starts_with("deny-")) << key;
        }
        for (const auto& [id, permission] : module.permissions) EXPECT_EQ(id, permission.identifier);
    }
    // Keys come back in sorted order, and core sorts before core:app because it is a prefix of it.
    EXPECT_EQ(keys, (std::vector<std::string>{"core", "core:app", "core:event", "core:image", "core:menu", "core:path",
                                              "core:resources", "core:tray", "core:webview", "core:window", "dialog",
                                              "opener", "updater"}));
    // These are totals over all modules, so adding or removing any permission or default member
    // changes them.
    EXPECT_EQ(permissions, 355u);
    EXPECT_EQ(set_members, 111u);
    // core has a default set but no permissions of its own.
    EXPECT_TRUE(catalogue.at("core").permissions.empty());
    EXPECT_EQ(catalogue.at("core:app").permissions.begin()->first, "allow-app-hide");
    EXPECT_EQ(catalogue.at("updater").permissions.rbegin()->first, "deny-install");
}

TEST(PermissionCatalogue, FollowsTheNamingRuleExceptForTheIrregularEntries) {
    PermissionCatalogue catalogue = build_permission_catalogue();
    const auto& menu = catalogue.at("core:menu").permissions;
    // The identifier spells the command with dashes, while the command itself keeps underscores.
    // allow-X grants the command and deny-X denies that same command.
    const Permission& allow = menu.at("allow-set-as-windows-menu-for-nsapp");
    EXPECT_EQ(allow.commands.allow, std::vector<std::string>{"set_as_windows_menu_for_nsapp"});
    EXPECT_TRUE(allow.commands.deny.empty());
    const Permission& deny = menu.at("deny-set-as-windows-menu-for-nsapp");
    EXPECT_TRUE(deny.commands.allow.empty());
    EXPECT_EQ(deny.commands.deny, std::vector<std::string>{"set_as_windows_menu_for_nsapp"});

    // The ask, confirm and message permissions all map to the single message command, so they
    // break the name-to-command rule.
    const auto& dialog = catalogue.at("dialog").permissions;
    EXPECT_EQ(dialog.size(), 10u);
    for (const char* id : {"allow-ask", "allow-confirm", "allow-message"})
        EXPECT_EQ(dialog.at(id).commands.allow, std::vector<std::string>{"message"}) << id;
    for (const char* id : {"deny-ask", "deny-confirm", "deny-message"})
        EXPECT_EQ(dialog.at(id).commands.deny, std::vector<std::string>{"message"}) << id;

    // This permission carries only a URL scope: it has no command lists, an allow scope and no
    // deny scope.
    const Permission& urls = catalogue.at("opener").permissions.at("allow-default-urls");
    EXPECT_TRUE(urls.commands.allow.empty());
    EXPECT_TRUE(urls.commands.deny.empty());
    ASSERT_TRUE(urls.scope.allow);
    EXPECT_FALSE(urls.scope.deny);
    EXPECT_EQ(nlohmann::json(*urls.scope.allow).dump(),
              R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])");
    // Only that one permission carries scope values.
    int scoped = 0;
    for (const auto& [key, module] : catalogue)
        for (const auto& [id, p] : module.permissions) scoped += p.scope.allow || p.scope.deny;
    EXPECT_EQ(scoped, 1);

    // These four are absent from the window default set, yet resolving the main capability below
    // grants the matching commands.
    const auto& window_default = catalogue.at("core:window").default_set->members;
    for (const char* absent : {"allow-close", "allow-minimize", "allow-toggle-maximize", "allow-start-dragging"})
        EXPECT_EQ(std::count(window_default.begin(), window_default.end(), absent), 0) << absent;
}

TEST(CommandAllowList, MainCapabilityResolvesToTheGrantedCommands) {
    PermissionCatalogue catalogue = build_permission_catalogue();
    // The result has no denials and 96 allowed commands. Each command has one local grant, limited
    // to the window label main, with no webview pattern and no scope.
    auto access = resolve_capability(catalogue, main_capability());
    ASSERT_TRUE(access) << access.error().text();
    EXPECT_TRUE(access->denied.empty());
    EXPECT_EQ(access->allowed.size(), 96u);

    std::map<std::string, int> per_module;
    for (const auto& [key, grants] : access->allowed) {
        ASSERT_EQ(grants.size(), 1u) << key;
        const CommandGrant& grant = grants.front();
        EXPECT_EQ(grant.origin, GrantOrigin::local);
        ASSERT_EQ(grant.window_patterns.size(), 1u);
        EXPECT_EQ(grant.window_patterns.front().text(), "main");
        EXPECT_TRUE(grant.webview_patterns.empty());
        EXPECT_FALSE(grant.scope_id);
        ASSERT_TRUE(key.starts_with("plugin:")) << key;
        // For plugin:window|close, the substring from index 7 (just past "plugin:") up to the bar
        // is window.
        per_module[key.substr(7, key.find('|') - 7)]++;
    }
    // The counts add up to 96, matching allowed.size().
    EXPECT_EQ(per_module, (std::map<std::string, int>{{"app", 8},
                                                      {"event", 4},
                                                      {"image", 5},
                                                      {"menu", 22},
                                                      {"path", 8},
                                                      {"resources", 1},
                                                      {"tray", 12},
                                                      {"webview", 4},
                                                      {"window", 32}}));
    for (const char* granted :
         {"plugin:window|close", "plugin:window|minimize", "plugin:window|toggle_maximize",
          "plugin:window|start_dragging", "plugin:window|internal_toggle_maximize", "plugin:event|listen",
          "plugin:event|unlisten", "plugin:app|wevra_version", "plugin:webview|internal_toggle_devtools"})
        EXPECT_TRUE(access->allowed.count(granted)) << granted;
    for (const char* absent :
         {"plugin:window|create", "plugin:window|set_size", "plugin:window|hide", "plugin:window|show",
          "plugin:dialog|message", "plugin:opener|open_url", "plugin:updater|check", "plugin:webview|print"})
        EXPECT_FALSE(access->allowed.count(absent)) << absent;
}

TEST(CommandAllowList, ResolutionFailsOnUnknownNamesAndBrokenPatterns) {
    PermissionCatalogue catalogue = build_permission_catalogue();
    struct Case {
        Capability capability;
        std::string message_part;
    };
    // The cases are an unknown permission, an unknown module and a window pattern with an unclosed
    // set. Each error message must contain the offending text.
    const Case cases[] = {
        {{{"main"}, {"core:window:allow-fly"}}, "allow-fly"},
        {{{"main"}, {"core:launcher:default"}}, "core:launcher"},
        {{{"[main"}, {"core:window:allow-close"}}, "[main"},
    };
    for (const Case& c : cases) {
        auto access = resolve_capability(catalogue, c.capability);
        ASSERT_FALSE(access) << c.message_part;
        EXPECT_NE(access.error().text().find(c.message_part), std::string::npos) << access.error().text();
    }
    // A permission that grants no command adds nothing.
    auto urls = resolve_capability(catalogue, {{"main"}, {"opener:allow-default-urls"}});
    ASSERT_TRUE(urls);
    EXPECT_TRUE(urls->allowed.empty());
}

}  // namespace
}  // namespace vorlen::context
