#include "context/app_context.h"

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "builtin_config_source.h"

namespace vorlen::context {
namespace {

TEST(AppContext, BuiltinContextDescribesTheLauncher) {
    auto built = create_app_context(builtin_asset_table());
    ASSERT_TRUE(built) << built.error().text();
    const AppContext& context = *built;

    EXPECT_EQ(context.product_name, "Maravel Vorlen");
    // The version is the configuration document's, the one the page shows.
    std::ifstream document(VORLEN_BUILTIN_CONFIG_SOURCE);
    const auto config = nlohmann::json::parse(document);
    EXPECT_EQ(context.version_text, config.at("launcherVersion").get<std::string>());
    EXPECT_EQ(context.identifier, "games.maravelvorlen.launcher");

    ASSERT_EQ(context.windows.size(), 1u);
    const WindowConfig* main = context.window("main");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->url, "index.html");
    EXPECT_EQ(main->title, "Maravel Vorlen");
    EXPECT_EQ(main->width, 1180);
    EXPECT_EQ(main->height, 780);
    EXPECT_EQ(main->min_width, 780);
    EXPECT_EQ(main->min_height, 640);
    EXPECT_FALSE(main->max_width);
    EXPECT_FALSE(main->max_height);
    EXPECT_FALSE(main->decorations);
    EXPECT_TRUE(main->resizable);
    ASSERT_TRUE(main->background_color);
    EXPECT_EQ(main->background_color->red, 0x0c);
    EXPECT_EQ(main->background_color->green, 0x10);
    EXPECT_EQ(main->background_color->blue, 0x16);
    EXPECT_EQ(main->background_color->alpha, 0xff);
    EXPECT_EQ(main->devtools, std::optional<bool>(false));
    EXPECT_EQ(context.window("Main"), nullptr);

    EXPECT_EQ(context.package.product_name, "Maravel Vorlen");
    EXPECT_EQ(context.package.version, (SemanticVersion{0, 1, 8, "", ""}));
    EXPECT_EQ(context.package.version.pre_release, "");
    EXPECT_EQ(context.package.version.build, "");
    EXPECT_EQ(context.package.authors, "");
    EXPECT_EQ(context.package.description, "");
    EXPECT_EQ(context.package.package_name, "vorlen-launcher");

    EXPECT_EQ(context.security.policy, builtin_security_settings().policy);
    EXPECT_EQ(context.allowed_commands.size(), 96u);
    EXPECT_TRUE(context.denied_commands.empty());
    EXPECT_FALSE(context.has_app_command_list);
    EXPECT_EQ(context.permissions.size(), 13u);
    EXPECT_NE(context.assets.find("/index.html"), nullptr);
}

TEST(AppContext, UpdaterSettingsHoldEndpointKeyAndInstallMode) {
    auto built = create_app_context(builtin_asset_table());
    ASSERT_TRUE(built);
    const auto& settings = built->plugin_settings;
    ASSERT_TRUE(settings.is_object());
    ASSERT_EQ(settings.size(), 1u);
    const auto& updater = settings.at("updater");
    std::vector<std::string> members;
    for (const auto& [key, value] : updater.items()) members.push_back(key);
    EXPECT_EQ(members, (std::vector<std::string>{"endpoints", "pubkey", "windows"}));
    ASSERT_EQ(updater.at("endpoints").size(), 1u);
    const std::string endpoint = updater.at("endpoints")[0];
    EXPECT_TRUE(endpoint.starts_with("https://")) << endpoint;
    EXPECT_TRUE(endpoint.ends_with("/maravelvorlen/launcher/latest.json")) << endpoint;
    EXPECT_EQ(updater.at("pubkey"), std::string(builtin_context_values().updater_public_key));
    EXPECT_EQ(updater.at("windows").dump(), R"({"installMode":"passive"})");
}

TEST(AppContext, WindowIconsArePngsOfTheSixSizes) {
    std::vector<unsigned> sizes;
    for (const IconImage& icon : builtin_window_icons()) {
        sizes.push_back(icon.size);
        ASSERT_GE(icon.png.size(), 24u);
        std::string_view bytes(reinterpret_cast<const char*>(icon.png.data()), icon.png.size());
        EXPECT_TRUE(bytes.starts_with("\x89PNG\r\n\x1a\n")) << icon.size;
        // The IHDR chunk's width and height, big-endian at bytes 16 and 20.
        auto be32 = [&](std::size_t at) {
            return (unsigned{icon.png[at]} << 24) | (unsigned{icon.png[at + 1]} << 16) |
                   (unsigned{icon.png[at + 2]} << 8) | unsigned{icon.png[at + 3]};
        };
        EXPECT_EQ(be32(16), icon.size);
        EXPECT_EQ(be32(20), icon.size);
    }
    EXPECT_EQ(sizes, (std::vector<unsigned>{16, 24, 32, 48, 64, 256}));
}

TEST(AppContext, BrokenBuiltinValuesFailTheBuild) {
    struct Case {
        std::string_view version;
        std::string_view pattern;
        std::string_view message_part;
    };
    const Case cases[] = {
        {"0.1", "main", "not a semantic version"},
        {"0.1.8-", "main", "not a semantic version"},
        {"0.01.8", "main", "leading zero"},
        {"0.1.8", "[main", "allow-list"},
    };
    for (const Case& c : cases) {
        BuiltinContextValues values = builtin_context_values();
        values.version = c.version;
        values.window_pattern = c.pattern;
        auto built = build_app_context(builtin_asset_table(), values);
        ASSERT_FALSE(built) << c.version << " " << c.pattern;
        EXPECT_NE(built.error().text().find(c.message_part), std::string::npos) << built.error().text();
    }
}

}  // namespace
}  // namespace vorlen::context
